#!/usr/bin/env python3
"""serve.py DIRECTORY PORT: serves the web build on 127.0.0.1 for this machine's browsers.

Where PORT is taken it tries the next ones, so a second copy or another server on the same
port is no reason to stop; it prints the address it got, one line, and quits quietly on Ctrl+C.
"""
import errno
import functools
import http.server
import sys

TRIES = 20


def main():
    directory, first = sys.argv[1], int(sys.argv[2])
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=directory)
    for port in range(first, first + TRIES):
        try:
            server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
            break
        except OSError as error:
            if error.errno != errno.EADDRINUSE:
                sys.exit(f"script/web: cannot serve on 127.0.0.1:{port}: {error.strerror}")
    else:
        sys.exit(f"script/web: ports {first} to {first + TRIES - 1} are all in use; set PORT to a free one")
    print(f"attractor in a browser: http://127.0.0.1:{port}/attractor.html (Ctrl+C stops the server)", flush=True)
    with server:
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
