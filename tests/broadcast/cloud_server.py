#!/usr/bin/env python3
# A small HTTPS server on 127.0.0.1 standing for the hosting service in the wizard tests. Usage:
#   cloud_server.py <root folder> <cert.pem> <key.pem>
# Answers come from <root>/routes.json, read at every request: {"<host> <path>": {"status": 200,
# "body": "<text>", "delay": <seconds>, "location": "<url>"}}; the host is the Host header without
# its port, the path is matched without its query. Every request is appended to
# <root>/requests.log as "<host> <path and query> <user agent>". The chosen port is written to
# <root>/port once the server listens.
import http.server
import json
import os
import ssl
import sys
import time
import urllib.parse

root, cert, key = sys.argv[1], sys.argv[2], sys.argv[3]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        host = (self.headers.get("Host") or "").rsplit(":", 1)[0]
        with open(os.path.join(root, "requests.log"), "a", encoding="utf-8") as log:
            log.write("%s %s %s\n" % (host, self.path, self.headers.get("User-Agent")))
        try:
            with open(os.path.join(root, "routes.json"), encoding="utf-8") as f:
                routes = json.load(f)
        except (OSError, ValueError):
            routes = {}
        route = routes.get(host + " " + urllib.parse.urlsplit(self.path).path)
        if route is None:
            route = {"status": 404, "body": "not found"}
        time.sleep(route.get("delay", 0))
        body = route.get("body", "").encode("utf-8")
        try:
            self.send_response(route.get("status", 200))
            if "location" in route:
                self.send_header("Location", route["location"])
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.minimum_version = ssl.TLSVersion.TLSv1_2
ctx.load_cert_chain(cert, key)
server.socket = ctx.wrap_socket(server.socket, server_side=True)
with open(os.path.join(root, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.replace(os.path.join(root, "port.tmp"), os.path.join(root, "port"))
server.serve_forever()
