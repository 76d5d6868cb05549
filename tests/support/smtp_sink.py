#!/usr/bin/python3
# An SMTP sink on aiosmtpd for the mail tests. Usage: smtp_sink.py <dir> <cert> <key>
# <user> <password>. Three ports, written to <dir>/ports as "<starttls> <tls> <plain>":
# STARTTLS offered and required before AUTH; TLS from the start; plain without STARTTLS.
# AUTH (PLAIN, LOGIN) takes only the given user and password. Each message is appended
# to <dir>/mails.jsonl: envelope, raw bytes (base64), decoded subject, headers and body.
# Every AUTH command is appended to <dir>/commands.log as "AUTH <port>", before it is answered.
import asyncio
import functools
import base64
import email
import email.header
import email.policy
import json
import os
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, SMTP

root, cert, key, user, password = sys.argv[1:6]
lock = threading.Lock()


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = (auth_data.login.decode() == user and auth_data.password.decode() == password)
    if ok:
        session.selvantro_login = auth_data.login.decode()
    return AuthResult(success=ok, handled=False)


class Handler:
    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content or envelope.content
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        body = msg.get_body(("plain",))
        record = {
            "from": envelope.mail_from,
            "to": envelope.rcpt_tos,
            "raw": base64.b64encode(raw).decode(),
            "subject": str(msg.get("Subject", "")),
            "headers": {k.lower(): str(v) for k, v in msg.items()},
            "body": body.get_content() if body is not None else "",
            "tls": session.ssl is not None or server.transport.get_extra_info("ssl_object") is not None,
            "login": getattr(session, "selvantro_login", ""),
        }
        with lock:
            with open(os.path.join(root, "mails.jsonl"), "a") as f:
                f.write(json.dumps(record) + "\n")
        return "250 OK"


def context():
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    return ctx


class RecordingSMTP(SMTP):
    @functools.wraps(SMTP.smtp_AUTH)
    async def smtp_AUTH(self, arg):
        port = self.transport.get_extra_info("sockname")[1]
        with lock:
            with open(os.path.join(root, "commands.log"), "a") as f:
                f.write("AUTH %d\n" % port)
        return await SMTP.smtp_AUTH(self, arg)


class StartTlsController(Controller):
    def factory(self):
        return RecordingSMTP(self.handler, tls_context=context(), require_starttls=True,
                    authenticator=authenticator, auth_require_tls=True, hostname="sink.test")


class TlsController(Controller):
    def factory(self):
        return RecordingSMTP(self.handler, authenticator=authenticator, auth_require_tls=False, hostname="sink.test")


class PlainController(Controller):
    def factory(self):
        return RecordingSMTP(self.handler, authenticator=authenticator, auth_require_tls=False, hostname="sink.test")


def free_port():
    import socket
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


handler = Handler()
ports = []
controllers = []
for cls, kwargs in ((StartTlsController, {}), (TlsController, {"ssl_context": context()}), (PlainController, {})):
    for attempt in range(20):
        port = free_port()
        c = cls(handler, hostname="127.0.0.1", port=port, **kwargs)
        try:
            c.start()
            break
        except Exception:
            continue
    controllers.append(c)
    ports.append(port)
tmp = os.path.join(root, "ports.tmp")
with open(tmp, "w") as f:
    f.write(" ".join(str(p) for p in ports))
os.replace(tmp, os.path.join(root, "ports"))
sys.stdin.read()
os._exit(0)
