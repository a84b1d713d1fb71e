#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
"""A local HTTPS update server for the update tests: 127.0.0.1 only, on a
free port it prints first. Each case is a path prefix.
Usage: update_server.py CERT KEY"""

import hashlib
import http.server
import ssl
import sys
import time

INSTALLER = bytes((i * 7 + 3) % 251 for i in range(200000))
OTHER = bytes((i * 11 + 5) % 251 for i in range(200000))


def info(version, payload, end="\r\n"):
    return ("Sonoquill\r\n%s\r\n%d\r\n%s\r\n%s%s" % (version, len(payload), hashlib.md5(payload).hexdigest(),
                                                    hashlib.sha256(payload).hexdigest(), end)).encode()


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send(self, status, body=b"", headers=None, length=None):
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_HEAD(self):
        self.send(200)

    def do_GET(self):
        case, _, rest = self.path.lstrip("/").partition("/")
        is_info = rest == "files/latest_.txt"
        if case.startswith("s") and case[1:].isdigit():
            self.send(int(case[1:]), b"status page")
        elif case == "stall":
            time.sleep(20)
            self.send(200, info("3.0.1.205", INSTALLER))
        elif case == "midstall":
            # Headers and a first piece, then silence.
            body = info("3.0.1.205", INSTALLER) if is_info else INSTALLER
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[:40])
            self.wfile.flush()
            time.sleep(30)
        elif case == "unended" and is_info:
            self.send(200, info("3.0.1.205", INSTALLER, end=""))
        elif case in ("nolength", "nothing"):
            # No Content-Length: the body, or nothing, up to the connection's end.
            self.send_response(200)
            self.end_headers()
            if case == "nolength":
                self.wfile.write(info("3.0.1.205", INSTALLER) if is_info else INSTALLER)
            self.close_connection = True
        elif case == "e404":
            self.send(200, b"<html>error_404 the file is not here</html>")
        elif case == "corrupt":
            self.send(200, b"Sonoquill\r\nbroken\r\n12\r\nxyz\r\n" + b" " * 60)
        elif case == "redir":
            self.send(302, b"", {"Location": "http://127.0.0.1:%d/ok/%s" % (self.server.server_port, rest)})
        elif is_info:
            version = "3.0.0.200" if case == "old" else "3.0.0.201" if case == "same" else "3.0.1.205"
            self.send(200, info(version, OTHER if case == "badmd5" else INSTALLER))
        elif case == "short":
            self.send(200, INSTALLER[:1000], length=len(INSTALLER))
            self.wfile.flush()
            self.close_connection = True
        elif case == "tiny":
            self.send(200, INSTALLER[:50000])
        elif case == "tampered":
            self.send(200, OTHER)
        else:
            self.send(200, INSTALLER)


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
