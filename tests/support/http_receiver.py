#!/usr/bin/python3
# A recording HTTP and HTTPS receiver on loopback for the tests of outgoing requests.
# Usage: http_receiver.py <dir> <cert> <key>. Writes "<http port> <https port>" to
# <dir>/ports once both listen. Every request (any method) is appended to
# <dir>/requests.jsonl as one JSON object: method, path, tls, headers (lower-case
# names), body (base64). Answers follow <dir>/rules.json, a list of objects
# {"prefix", "status", "body", "delay_ms"}: the first whose prefix starts the path
# wins; 200 "ok" otherwise. While <dir>/stall exists, answers wait (connection open).
# <dir>/stats holds "<open requests> <most open at once>".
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
open_now = 0
open_max = 0


def write_stats():
    tmp = os.path.join(root, "stats.tmp")
    with open(tmp, "w") as f:
        f.write("%d %d" % (open_now, open_max))
    os.replace(tmp, os.path.join(root, "stats"))


def rule_for(path):
    try:
        with open(os.path.join(root, "rules.json")) as f:
            rules = json.load(f)
    except (OSError, ValueError):
        rules = []
    for r in rules:
        if path.startswith(r.get("prefix", "")):
            return r
    return {}


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def handle_any(self):
        global open_now, open_max
        n = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(n) if n > 0 else b""
        record = {
            "method": self.command,
            "path": self.path,
            "tls": isinstance(self.connection, ssl.SSLSocket),
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "body": base64.b64encode(body).decode(),
        }
        with lock:
            open_now += 1
            open_max = max(open_max, open_now)
            write_stats()
            with open(os.path.join(root, "requests.jsonl"), "a") as f:
                f.write(json.dumps(record) + "\n")
        try:
            while os.path.exists(os.path.join(root, "stall")):
                time.sleep(0.01)
            rule = rule_for(self.path)
            if rule.get("delay_ms"):
                time.sleep(rule["delay_ms"] / 1000.0)
            reply = rule.get("body", "ok").encode()
            self.send_response(rule.get("status", 200))
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)
        finally:
            with lock:
                open_now -= 1
                write_stats()

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = handle_any


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128


plain = Server(("127.0.0.1", 0), Handler)
tls = Server(("127.0.0.1", 0), Handler)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
tls.socket = ctx.wrap_socket(tls.socket, server_side=True)
for s in (plain, tls):
    threading.Thread(target=s.serve_forever, daemon=True).start()
with lock:
    write_stats()
tmp = os.path.join(root, "ports.tmp")
with open(tmp, "w") as f:
    f.write("%d %d" % (plain.server_address[1], tls.server_address[1]))
os.replace(tmp, os.path.join(root, "ports"))
# Ends with the test: stdin closes when the test's process handle goes.
sys.stdin.read()
os._exit(0)
