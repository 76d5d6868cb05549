#!/usr/bin/python3
# The maker's update and download service as a loopback fake for the update tests.
# Usage: update_server.py <dir> <cert> <key>. Writes "<https port> <http port>" to
# <dir>/ports once both listen. Every request goes to <dir>/requests.jsonl (method,
# path, headers with lower-case names, body in base64). What it answers comes from
# <dir>/config.json, read at each request:
#   "check":    {"status", "body", "delay_ms", "location"}       for /update/check
#   "download": {"status", "size", "length", "cut_at", "chunk", "chunk_delay_ms",
#                "location", "announce", "hold_at"}               for /selvantro_setup.exe
# The installer's bytes are i % 251 for i in 0 .. size-1. "length": false sends no
# Content-Length (the body ends with the connection); "cut_at" closes it early;
# "announce" sends another Content-Length than the size; "hold_at" stops after that many
# bytes until the file <dir>/release exists (at most 60 s), which the test then creates.
import base64
import http.server
import json
import os
import ssl
import sys
import threading
import time

root, cert, key = sys.argv[1:4]
lock = threading.Lock()


def config():
    try:
        with open(os.path.join(root, "config.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, body):
        entry = {"method": self.command, "path": self.path,
                 "headers": {k.lower(): v for k, v in self.headers.items()},
                 "body": base64.b64encode(body).decode()}
        with lock, open(os.path.join(root, "requests.jsonl"), "a") as f:
            f.write(json.dumps(entry) + "\n")

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def handle_any(self):
        n = int(self.headers.get("Content-Length", "0") or 0)
        self.record(self.rfile.read(n) if n > 0 else b"")
        cfg = config()
        if self.path.startswith("/update/check"):
            c = cfg.get("check", {})
            if c.get("delay_ms"):
                time.sleep(c["delay_ms"] / 1000.0)
            if c.get("location"):
                return self.redirect(c["location"])
            body = c.get("body", "").encode()
            self.send_response(c.get("status", 200))
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if self.path.startswith("/selvantro_setup.exe"):
            d = cfg.get("download", {})
            if d.get("location"):
                return self.redirect(d["location"])
            status = d.get("status", 200)
            size = d.get("size", 0)
            if status != 200:
                self.send_response(status)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if d.get("length", True):
                self.send_header("Content-Length", str(d.get("announce", size)))
            else:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            data = bytes(i % 251 for i in range(size))
            cut = d.get("cut_at", size)
            chunk = d.get("chunk", 65536)
            pos = 0
            try:
                hold = d.get("hold_at")
                while pos < cut:
                    end = min(pos + chunk, cut)
                    if hold is not None and pos < hold < end:
                        end = hold
                    if hold is not None and pos == hold:
                        release = os.path.join(root, "release")
                        waited = 0
                        while not os.path.exists(release) and waited < 60:
                            time.sleep(0.02)
                            waited += 0.02
                    self.wfile.write(data[pos:end])
                    self.wfile.flush()
                    pos = end
                    if d.get("chunk_delay_ms"):
                        time.sleep(d["chunk_delay_ms"] / 1000.0)
            except OSError:
                pass
            if cut < size or not d.get("length", True):
                self.close_connection = True
                try:
                    self.connection.shutdown(2)
                except OSError:
                    pass
            return
        self.send_response(404)
        self.send_header("Content-Length", "0")
        self.end_headers()

    do_GET = do_POST = handle_any


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


tls = Server(("127.0.0.1", 0), Handler)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
tls.socket = ctx.wrap_socket(tls.socket, server_side=True)
plain = Server(("127.0.0.1", 0), Handler)
for s in (tls, plain):
    threading.Thread(target=s.serve_forever, daemon=True).start()
tmp = os.path.join(root, "ports.tmp")
with open(tmp, "w") as f:
    f.write("%d %d" % (tls.server_address[1], plain.server_address[1]))
os.replace(tmp, os.path.join(root, "ports"))
# Ends with the test: stdin closes when the test's process handle goes.
sys.stdin.read()
os._exit(0)
