#!/usr/bin/env python3
# A small HTTPS server on 127.0.0.1 standing for the web services in the tests. Usage:
#   https_server.py <root folder> <cert.pem> <key.pem>
# Answers come from <root>/routes.json, read at every request: {"<host> <path>" or "<path>":
# {"status": 200, "body": "<text>", "pad": <extra spaces>, "delay": <seconds>, "location": "<url>",
# "type": "<content type>"}}; the host is the Host header without its port, the path is matched
# without its query, and "<host> <path>" wins over "<path>". Every request is appended to
# <root>/requests.log as one JSON line: method, host, path (with query), agent, body (base64).
# The chosen port is written to <root>/port once the server listens.
import base64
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

    def answer(self, with_body):
        length = int(self.headers.get("Content-Length") or 0)
        data = self.rfile.read(length) if length > 0 else b""
        host = (self.headers.get("Host") or "").rsplit(":", 1)[0]
        entry = {"method": self.command, "host": host, "path": self.path,
                 "agent": self.headers.get("User-Agent") or "",
                 "type": self.headers.get("Content-Type") or "",
                 "body": base64.b64encode(data).decode("ascii")}
        with open(os.path.join(root, "requests.log"), "a", encoding="utf-8") as log:
            log.write(json.dumps(entry) + "\n")
        try:
            with open(os.path.join(root, "routes.json"), encoding="utf-8") as f:
                routes = json.load(f)
        except (OSError, ValueError):
            routes = {}
        path = urllib.parse.urlsplit(self.path).path
        route = routes.get(host + " " + path, routes.get(path))
        if route is None:
            route = {"status": 404, "body": "not found"}
        time.sleep(route.get("delay", 0))
        body = route.get("body", "").encode("utf-8") + b" " * route.get("pad", 0)
        try:
            self.send_response(route.get("status", 200))
            if "location" in route:
                self.send_header("Location", route["location"])
            self.send_header("Content-Type", route.get("type", "application/octet-stream"))
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if with_body:
                self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def do_GET(self):
        self.answer(True)

    def do_POST(self):
        self.answer(True)

    def do_HEAD(self):
        self.answer(False)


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
