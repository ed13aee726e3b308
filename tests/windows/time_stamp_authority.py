#!/usr/bin/env python3
"""A throwaway RFC 3161 time-stamping authority on 127.0.0.1 for the signing
test: each POSTed request is answered by `openssl ts -reply` with the given
configuration. Writes the port it listens on to PORT_FILE, then serves until
killed, or for at most LIFETIME seconds, so that a test that dies cannot
leave it behind.

usage: time_stamp_authority.py PORT_FILE OPENSSL_TS_CONFIG [LIFETIME]"""

import http.server
import os
import subprocess
import sys
import tempfile
import threading


class Authority(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get("Content-Length", 0))
        query = self.rfile.read(length)
        with tempfile.TemporaryDirectory() as scratch:
            query_file = os.path.join(scratch, "query.tsq")
            reply_file = os.path.join(scratch, "reply.tsr")
            with open(query_file, "wb") as out:
                out.write(query)
            made = subprocess.run(
                ["openssl", "ts", "-reply", "-config", sys.argv[2], "-queryfile", query_file,
                 "-out", reply_file], capture_output=True)
            if made.returncode != 0:
                sys.stderr.write(made.stderr.decode(errors="replace"))
                self.send_response(500)
                self.end_headers()
                return
            with open(reply_file, "rb") as reply:
                body = reply.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, format, *args):
        sys.stderr.write("time stamp authority: " + (format % args) + "\n")


server = http.server.HTTPServer(("127.0.0.1", 0), Authority)
lifetime = float(sys.argv[3]) if len(sys.argv) > 3 else 120.0
threading.Timer(lifetime, server.shutdown).start()
with open(sys.argv[1] + ".part", "w") as port:
    port.write(str(server.server_address[1]))
os.replace(sys.argv[1] + ".part", sys.argv[1])
server.serve_forever()
