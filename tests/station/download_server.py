#!/usr/bin/python3
# Loopback servers for the download job's tests: HTTP, HTTPS (the test CA's
# certificate), HTTPS with a self-signed certificate, and FTP (pyftpdlib) with one
# user. Files come from <root>/www and <root>/ftp; the ports go to <root>/ports as
# "http https selfsigned ftp" once every server listens.
import functools
import logging
import http.server
import os
import ssl
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer

root, cert, key, selfcert, selfkey, ftp_user, ftp_pass = sys.argv[1:8]


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(os.path.join(root, "requests.log"), "a") as log:
            log.write("%s %s\n" % (self.path, self.headers.get("User-Agent", "")))
        if self.path == "/broken":
            # Promises more than it sends, then hangs up.
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"partial")
            self.wfile.flush()
            self.connection.shutdown(2)
            return
        if self.path == "/to-ftp":
            self.send_response(302)
            self.send_header("Location", "ftp://127.0.0.1:%d/file.bin" % ftpd.socket.getsockname()[1])
            self.end_headers()
            return
        super().do_GET()


def serve(context=None):
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=root + "/www"))
    if context:
        httpd.socket = context.wrap_socket(httpd.socket, server_side=True)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    return httpd.server_address[1]


def tls(c, k):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(c, k)
    return ctx


config_logging(level=logging.WARNING)
auth = DummyAuthorizer()
auth.add_user(ftp_user, ftp_pass, root + "/ftp", perm="elr")
FTPHandler.authorizer = auth
FTPHandler.banner = "test"
ftpd = FTPServer(("127.0.0.1", 0), FTPHandler)
threading.Thread(target=ftpd.serve_forever, daemon=True).start()

ports = [serve(), serve(tls(cert, key)), serve(tls(selfcert, selfkey)), ftpd.socket.getsockname()[1]]
with open(root + "/ports.tmp", "w") as f:
    f.write(" ".join(str(p) for p in ports))
os.rename(root + "/ports.tmp", root + "/ports")
threading.Event().wait()
