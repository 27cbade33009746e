#!/usr/bin/python3
"""Loopback HTTP(S) server for the download tests.

Serves the files under --root and, under "/_/", answers that a download must cope with:
  /_/status/CODE                    that status with a short body
  /_/redirect?to=URL                302 to URL
  /_/auth/USER/PASSWORD/PATH        PATH, after Basic authentication as USER and PASSWORD
  /_/truncated/PATH                 PATH, its length announced 1000 bytes too long, then closed
  /_/first-truncated/PATH           the first time: PATH and 4096 bytes more of a longer
                                    announced body, cut off; afterwards PATH as it is
  /_/slow/PATH?delay=MS             PATH in 1 KiB pieces, MS milliseconds apart
  /_/nolength/PATH                  PATH without Content-Length, ended by closing
  /_/stalled/PATH                   PATH's headers and the first half of it, then nothing more
                                    while the connection stays open
  /_/silent/PATH                    nothing at all: the request is read and never answered
Every request is appended to --log as one JSON line (method, path, headers). Listens on
127.0.0.1 only, on a port of the system's choice, which it writes to --port-file once listening.
"""
import argparse
import base64
import http.server
import json
import os
import ssl
import threading
import time
import urllib.parse

LOCK = threading.Lock()
SEEN = set()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in two writes; with Nagle on, a kept-alive connection waits for
    # the client's delayed acknowledgement (about 40 ms) before the body.
    disable_nagle_algorithm = True
    server_version = "ZolvaneTestServer/1"

    def log_message(self, *args):
        pass

    def record(self):
        entry = {"method": self.command, "path": self.path,
                 "headers": {k.lower(): v for k, v in self.headers.items()}}
        with LOCK, open(self.server.options.log, "a") as log:
            log.write(json.dumps(entry) + "\n")

    def do_GET(self):
        self.record()
        url = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(url.path)
        query = urllib.parse.parse_qs(url.query)
        if not path.startswith("/_/"):
            return self.send_file(path)
        parts = path[3:].split("/", 1)
        kind, rest = parts[0], "/" + (parts[1] if len(parts) > 1 else "")
        if kind == "status":
            return self.send_body(int(rest.strip("/")), b"status page\n")
        if kind == "redirect":
            self.send_response(302)
            self.send_header("Location", query["to"][0])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if kind == "auth":
            user, password, target = rest[1:].split("/", 2)
            expected = "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()
            if self.headers.get("Authorization") != expected:
                self.send_response(401)
                self.send_header("WWW-Authenticate", 'Basic realm="test"')
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            return self.send_file("/" + target)
        data = self.read_file(rest)
        if data is None:
            return self.send_body(404, b"not found\n")
        if kind == "truncated":
            return self.send_cut(data, len(data) + 1000)
        if kind == "first-truncated":
            with LOCK:
                first = rest not in SEEN
                SEEN.add(rest)
            if first:
                return self.send_cut(data + b"J" * 4096, len(data) + 8192)
            return self.send_body(200, data)
        if kind == "slow":
            delay = int(query.get("delay", ["100"])[0]) / 1000.0
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            for start in range(0, len(data), 1024):
                self.wfile.write(data[start:start + 1024])
                self.wfile.flush()
                time.sleep(delay)
            return
        if kind == "stalled":
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[:len(data) // 2])
            self.wfile.flush()
            return self.hold()
        if kind == "silent":
            return self.hold()
        if kind == "nolength":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(data)
            self.close_connection = True
            return
        self.send_body(400, b"unknown test path\n")

    def hold(self):
        # Until the client gives up: its end of the connection closes.
        self.connection.settimeout(None)
        while self.connection.recv(4096):
            pass
        self.close_connection = True

    def read_file(self, path):
        full = self.local_path(path)
        if full is None or not os.path.isfile(full):
            return None
        with open(full, "rb") as f:
            return f.read()

    def local_path(self, path):
        root = os.path.realpath(self.server.options.root)
        full = os.path.realpath(os.path.join(root, path.lstrip("/")))
        return full if full == root or full.startswith(root + os.sep) else None

    def send_file(self, path):
        full = self.local_path(path)
        if full is None or not os.path.isfile(full):
            return self.send_body(404, b"not found\n")
        size = os.path.getsize(full)
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        self.wfile.flush()
        with open(full, "rb") as f:
            if isinstance(self.connection, ssl.SSLSocket):
                while chunk := f.read(1 << 20):
                    self.wfile.write(chunk)
            else:
                self.connection.sendfile(f)

    def send_body(self, code, body):
        self.send_response(code)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_cut(self, body, announced):
        self.send_response(200)
        self.send_header("Content-Length", str(announced))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
        self.close_connection = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    options = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.options = options
    if options.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.cert, options.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    temporary = options.port_file + ".tmp"
    with open(temporary, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(temporary, options.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
