#!/usr/bin/env python3
"""A stand-in for NDBC's data service on 127.0.0.1, for the download tests.

    ndbc_server.py ROOT LOG [RULES]

Serves the files under ROOT at their paths, and for a path that ends in "/"
and names a folder under ROOT an index of it as Apache writes one (NDBC's
listing of data/historical/stdmet/ is such a page), with the sort links,
the parent folder and two names that are no yearly file besides the folder's
files. Answers 404 for anything else,
writes the path of every request to the file LOG, one a line, and prints the
port it listens on (chosen by the system) as its first line.
RULES, if given, is a file of lines "PATH BEHAVIOUR" that change what one
path gets ("#" starts a comment line); it is read again for every request,
and "once" counts from the time its text last changed:
    html        a 200 answer with an HTML error page
    drop-once   the first request gets the headers and half the body, then
                the connection closes; later ones get the whole file
    cut-once    the first request gets half the file without a length, then
                the connection closes (a whole answer, as far as HTTP can
                tell); later ones get the whole file
    error-once  the first request gets HTTP 503; later ones the file
    error       every request gets HTTP 503
    slow        the server waits 30 s before answering
    drip        a 200 answer of the file's length whose body comes one byte
                every 0.4 s
    endless     a 200 answer without a length whose body never ends
    to-ftp      a redirect to an ftp address
    missing     404, whatever ROOT holds
"""

import html
import http.server
import os
import sys
import threading
import time

root = os.path.abspath(sys.argv[1])
log = open(sys.argv[2], "a")
rules_file = sys.argv[3] if len(sys.argv) > 3 else None
rules_text = ""
rules = {}
counts = {}
lock = threading.Lock()


def read_rules():
    """Called under the lock."""
    global rules_text, rules, counts
    if rules_file is None:
        return
    with open(rules_file) as f:
        text = f.read()
    if text != rules_text:
        rules_text = text
        rules = dict(line.split() for line in text.splitlines() if line.strip() and line[0] != "#")
        counts = {}


def index_page(folder, path):
    """The index of `folder`, served at `path`, as Apache writes one."""
    title = "Index of " + html.escape(path.rstrip("/"))
    rows = [
        '<img src="/icons/back.gif" alt="[PARENTDIR]"> <a href="%s">Parent Directory</a>'
        "                             -   "
        % html.escape(os.path.dirname(path.rstrip("/")) + "/")
    ]
    names = sorted(os.listdir(folder)) + ["41001hb2023.txt.gz", "readme.txt"]
    for name in names:
        rows.append(
            '<img src="/icons/compressed.gif" alt="[   ]"> <a href="%s">%s</a>'
            "      2024-02-01 10:00   12K  " % (html.escape(name), html.escape(name))
        )
    return (
        '<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 3.2 Final//EN">\n<html>\n <head>\n'
        "  <title>%s</title>\n </head>\n <body>\n<h1>%s</h1>\n"
        '<pre><img src="/icons/blank.gif" alt="Icon "> <a href="?C=N;O=D">Name</a>'
        '                    <a href="?C=M;O=A">Last modified</a>      '
        '<a href="?C=S;O=A">Size</a>  <a href="?C=D;O=A">Description</a><hr>'
        "%s\n<hr></pre>\n</body></html>\n" % (title, title, "\n".join(rows))
    ).encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True  # headers and body go out as two writes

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
        with lock:
            log.write(path + "\n")
            log.flush()
            read_rules()
            counts[path] = counts.get(path, 0) + 1
            count = counts[path]
            behaviour = rules.get(path)
        if behaviour == "slow":
            time.sleep(30)
        if behaviour == "to-ftp":
            self.send_response(302)
            self.send_header("Location", "ftp://127.0.0.1/" + path.lstrip("/"))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if behaviour == "endless":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Connection", "close")
            self.end_headers()
            block = bytes(65536)
            try:
                while True:
                    self.wfile.write(block)
            except OSError:
                pass
            self.close_connection = True
            return
        if behaviour == "drip":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", "1000")
            self.end_headers()
            try:
                for _ in range(1000):
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(0.4)
            except OSError:
                pass
            self.close_connection = True
            return
        if behaviour == "html":
            page = b"<!DOCTYPE html>\n<html><body><h1>Service unavailable</h1></body></html>\n"
            self.answer(200, page, "text/html")
            return
        if behaviour == "error" or (behaviour == "error-once" and count == 1):
            self.answer(503, b"busy\n")
            return
        if behaviour == "missing":
            self.answer(404, b"not here\n")
            return
        file = os.path.join(root, path.lstrip("/"))
        if path.endswith("/") and os.path.isdir(file):
            self.answer(200, index_page(file, path), "text/html")
            return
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
        if behaviour == "cut-once" and count == 1:
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Connection", "close")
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
