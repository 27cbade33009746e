#!/usr/bin/python3
"""Loopback HTTPS stand-in for the feedback service, for the error-report tests.

Answers every POST with --status (200 by default) and records its body, the N-th one as
--record-dir/body-N.txt (written to a temporary file and renamed, so a reader never sees half of
it). Listens on 127.0.0.1 only, on a port of the system's choice, which it writes to --port-file
once listening.
"""
import argparse
import http.server
import os
import ssl
import threading

LOCK = threading.Lock()
COUNT = [0]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in two writes; with Nagle on, a kept-alive connection waits for
    # the client's delayed acknowledgement (about 40 ms) before the body.
    disable_nagle_algorithm = True
    server_version = "ZolvaneFeedbackReceiver/1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        with LOCK:
            COUNT[0] += 1
            name = os.path.join(self.server.options.record_dir, "body-%d.txt" % COUNT[0])
            with open(name + ".tmp", "wb") as record:
                record.write(body)
            os.replace(name + ".tmp", name)
        answer = b"recorded\n"
        self.send_response(self.server.options.status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--record-dir", required=True)
    parser.add_argument("--status", type=int, default=200)
    options = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.options = options
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options.cert, options.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)

    temporary = options.port_file + ".tmp"
    with open(temporary, "w") as port_file:
        port_file.write(str(server.server_address[1]))
    os.replace(temporary, options.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
