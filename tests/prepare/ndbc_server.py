#!/usr/bin/env python3
"""A stand-in for NDBC's data service on 127.0.0.1, for the download tests.

    ndbc_server.py ROOT [RULES]

Serves the files under ROOT at their paths, answers 404 for anything else,
and prints the port it listens on (chosen by the system) as its first line.
RULES, if given, is a file of lines "PATH BEHAVIOUR" that change what one
path gets:
    html        a 200 answer with an HTML error page
    drop-once   the first request gets the headers and half the body, then
                the connection closes; later ones get the whole file
    error-once  the first request gets HTTP 503; later ones the file
    error       every request gets HTTP 503
    slow        the server waits 30 s before answering
GET /requests answers with "PATH COUNT" lines, in path order, for every
request made so far (that one excepted).
"""

import http.server
import os
import sys
import threading
import time

root = os.path.abspath(sys.argv[1])
rules = {}
if len(sys.argv) > 2:
    with open(sys.argv[2]) as f:
        for line in f:
            if line.strip():
                path, behaviour = line.split()
                rules[path] = behaviour
counts = {}
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, content_type="text/plain"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path.split("?")[0]
        if path == "/requests":
            with lock:
                text = "".join(f"{p} {n}\n" for p, n in sorted(counts.items()))
            self.answer(200, text.encode())
            return
        with lock:
            counts[path] = counts.get(path, 0) + 1
            count = counts[path]
        behaviour = rules.get(path)
        if behaviour == "slow":
            time.sleep(30)
        if behaviour == "html":
            page = b"<!DOCTYPE html>\n<html><body><h1>Service unavailable</h1></body></html>\n"
            self.answer(200, page, "text/html")
            return
        if behaviour == "error" or (behaviour == "error-once" and count == 1):
            self.answer(503, b"busy\n")
            return
        file = os.path.join(root, path.lstrip("/"))
        if not os.path.isfile(file):
            self.answer(404, b"not here\n")
            return
        with open(file, "rb") as f:
            body = f.read()
        if behaviour == "drop-once" and count == 1:
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        self.answer(200, body, "application/octet-stream")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
