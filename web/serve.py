#!/usr/bin/env python3
"""serve.py DIRECTORY PORT: serves the web build's page on 127.0.0.1 for this machine's browsers.

Only the page's own files are served (PAGE_FILES), by their exact names: anything else in the
build folder (CMakeCache.txt, object files, a symlink) is a 404, and there is no listing.
Where PORT is taken it tries the next ones, so a second copy or another server on the same
port is no reason to stop; it prints the address it got, one line, and quits quietly on Ctrl+C.
Requests are not logged; what goes wrong on the server's side is, one line each.
"""
import errno
import http.server
import os
import signal
import socket
import stat
import sys
import threading
import urllib.parse

# What attractor.html loads: the program (which is also the Worker's script), its WebAssembly
# and the icon.
PAGE_FILES = {
    "attractor.html": "text/html; charset=utf-8",
    "attractor.js": "text/javascript; charset=utf-8",
    "attractor.wasm": "application/wasm",
    "attractor.svg": "image/svg+xml",
}
TRIES = 20
# A browser sends its request as soon as it connects; a connection idle this long is let go.
IDLE_SECONDS = 5
# Requests served at once; further connections wait in the listen queue.
MAX_THREADS = 16


def log_error(message):
    print(f"script/web: {message}", file=sys.stderr, flush=True)


class PageHandler(http.server.BaseHTTPRequestHandler):
    timeout = IDLE_SECONDS
    # Every answer, to a request line too garbled to name a version too, starts with a status line.
    default_request_version = "HTTP/1.0"
    directory = "."

    def do_GET(self):
        self.send_page_file(with_body=True)

    def do_HEAD(self):
        self.send_page_file(with_body=False)

    def send_page_file(self, with_body):
        path = urllib.parse.urlsplit(self.path).path
        name = path[1:] if path.startswith("/") else None
        if name not in PAGE_FILES:
            self.send_error(404)
            return
        try:
            # O_NOFOLLOW: a page file that is a symlink could lead anywhere, so it is not served;
            # O_NONBLOCK: nor does a FIFO in its place hold the thread (it is no regular file).
            fd = os.open(os.path.join(self.directory, name), os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
        except OSError as error:
            # ELOOP is the symlink refused above: a 404 like any name not served.
            if error.errno == errno.ENOENT:
                log_error(f"{name} is not in {self.directory}: build the page first")
            elif error.errno != errno.ELOOP:
                log_error(f"cannot read {name}: {error.strerror}")
            self.send_error(404)
            return
        with os.fdopen(fd, "rb") as file:
            status = os.fstat(file.fileno())
            if not stat.S_ISREG(status.st_mode):
                self.send_error(404)
                return
            self.send_response(200)
            self.send_header("Content-Type", PAGE_FILES[name])
            self.send_header("Content-Length", str(status.st_size))
            self.end_headers()
            if with_body:
                while chunk := file.read(1 << 16):
                    self.wfile.write(chunk)

    # A static page takes no uploads: said as such, not as a method the server never heard of.
    def refuse_method(self):
        self.send_error(405)

    do_POST = do_PUT = do_DELETE = do_PATCH = do_OPTIONS = refuse_method

    def log_request(self, code="-", size="-"):
        pass  # a request served is no news

    def log_error(self, format, *args):
        pass  # a client's bad request or idle connection is the client's business

    def log_message(self, format, *args):
        pass


class PageServer(http.server.HTTPServer):
    # HTTPServer answers one request at a time; here each gets a thread, at most MAX_THREADS,
    # and the loop checks every half second whether Ctrl+C asked it to stop.
    request_queue_size = 64
    timeout = 0.5

    def __init__(self, address, directory):
        self.slots = threading.BoundedSemaphore(MAX_THREADS)
        self.stopping = False
        handler = type("Handler", (PageHandler,), {"directory": directory})
        super().__init__(address, handler)

    def process_request(self, request, client_address):
        while not self.slots.acquire(timeout=0.5):
            if self.stopping:
                self.shutdown_request(request)
                return
        try:
            threading.Thread(target=self.process_request_thread, args=(request, client_address), daemon=True).start()
        except RuntimeError:  # no thread to be had: this connection goes unanswered
            self.slots.release()
            self.shutdown_request(request)

    def process_request_thread(self, request, client_address):
        try:
            self.finish_request(request, client_address)
        except Exception as error:
            self.handle_error(request, client_address, error)
        finally:
            self.shutdown_request(request)
            self.slots.release()

    def handle_error(self, request, client_address, error=None):
        if error is None:
            error = sys.exc_info()[1]
        # A browser that goes away mid-answer, or a connection left idle, is not the server's fault.
        if isinstance(error, (ConnectionError, socket.timeout)):
            return
        log_error(f"error answering {client_address[0]}:{client_address[1]}: {error!r}")


def main():
    if len(sys.argv) != 3:
        print("usage: serve.py DIRECTORY PORT", file=sys.stderr)
        sys.exit(2)
    directory, port_text = sys.argv[1], sys.argv[2]
    if not (port_text.isascii() and port_text.isdigit() and 1 <= int(port_text) <= 65535):
        print(f"script/web: PORT must be a number from 1 to 65535, not {port_text!r}", file=sys.stderr)
        sys.exit(2)
    if not os.path.isdir(directory):
        print(f"script/web: {directory!r} is not a folder", file=sys.stderr)
        sys.exit(1)
    first = int(port_text)
    last = min(first + TRIES - 1, 65535)
    for port in range(first, last + 1):
        try:
            server = PageServer(("127.0.0.1", port), os.path.realpath(directory))
            break
        except OSError as error:
            if error.errno != errno.EADDRINUSE:
                sys.exit(f"script/web: cannot serve on 127.0.0.1:{port}: {error.strerror}")
    else:
        sys.exit(f"script/web: ports {first} to {last} are all in use; set PORT to a free one")
    print(f"attractor in a browser: http://127.0.0.1:{port}/attractor.html (Ctrl+C stops the server)", flush=True)
    # Ctrl+C only sets a flag: an exception raised wherever the main thread happens to be could
    # leave a thread's slot counted twice, or be swallowed on the way out.
    def stop(signum, frame):
        server.stopping = True

    signal.signal(signal.SIGINT, stop)
    with server:
        while not server.stopping:
            server.handle_request()


if __name__ == "__main__":
    main()
