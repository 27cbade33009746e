#!/usr/bin/python3
"""Loopback FTP server for the download tests: --root read-only for anonymous users and, with
--user and --password, for that user. Listens on 127.0.0.1 only, on a port of the system's
choice, which it writes to --port-file once listening."""
import argparse
import logging
import os

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--user")
    parser.add_argument("--password")
    options = parser.parse_args()
    logging.basicConfig(level=logging.WARNING)

    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(options.root)
    if options.user:
        authorizer.add_user(options.user, options.password, options.root, perm="elr")

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.masquerade_address = None
    server = FTPServer(("127.0.0.1", 0), Handler)
    temporary = options.port_file + ".tmp"
    with open(temporary, "w") as f:
        f.write(str(server.address[1]))
    os.replace(temporary, options.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
