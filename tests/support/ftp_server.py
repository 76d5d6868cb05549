#!/usr/bin/python3
# An FTP server on pyftpdlib for the upload tests. Usage: ftp_server.py <dir> <home>
# <user> <password>. One user with full rights in <home>; passive and active mode.
# The port goes to <dir>/ports once it listens.
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer

root, home, user, password = sys.argv[1:5]
logging.basicConfig(level=logging.CRITICAL)
auth = DummyAuthorizer()
auth.add_user(user, password, home, perm="elradfmwMT")
FTPHandler.authorizer = auth
FTPHandler.permit_foreign_addresses = False
FTPHandler.passive_ports = None
server = ThreadedFTPServer(("127.0.0.1", 0), FTPHandler)
threading.Thread(target=server.serve_forever, kwargs={"timeout": 0.2}, daemon=True).start()
tmp = os.path.join(root, "ports.tmp")
with open(tmp, "w") as f:
    f.write(str(server.socket.getsockname()[1]))
os.replace(tmp, os.path.join(root, "ports"))
sys.stdin.read()
os._exit(0)
