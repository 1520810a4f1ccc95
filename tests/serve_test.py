#!/usr/bin/env python3
"""serve_test.py SERVE_PY: web/serve.py on 127.0.0.1, with a build folder that holds more than the page.

It must serve the page's files and nothing else (no listing, no build file, no symlink out of
the folder), answer bad requests with a 4xx and no traceback, let idle connections go and keep
its threads bounded, refuse a bad PORT in one line with exit 2, and log nothing on a good run.
"""
import atexit
import importlib.util
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

serve_py = sys.argv[1]
failures = []


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    failures.append(message)


def deadline_loop(seconds, condition, step=0.05):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(step)
    return condition()


# The server's own bounds, read from it rather than restated here.
serve_location = importlib.util.spec_from_file_location("serve", serve_py)
serve = importlib.util.module_from_spec(serve_location)
serve_location.loader.exec_module(serve)
max_threads = getattr(serve, "MAX_THREADS", None)
idle_seconds = getattr(serve, "IDLE_SECONDS", None)
if max_threads is None or idle_seconds is None:
    fail("serve.py names no MAX_THREADS or IDLE_SECONDS: its threads and idle connections are not bounded")
    max_threads, idle_seconds = 16, 5

work = tempfile.mkdtemp(prefix="serve-test-")
build = os.path.join(work, "build-web")
os.mkdir(build)
files = {
    "attractor.html": b"<!doctype html><title>attractor</title>\n",
    "attractor.wasm": b"\0asm\1\0\0\0" + bytes(range(256)) * 300,  # more than one read's worth
    "attractor.svg": b"<svg xmlns='http://www.w3.org/2000/svg'/>\n",
    "CMakeCache.txt": b"CMAKE_BUILD_TYPE:STRING=Release\n",
}
# What a browser needs to be told (a wasm file as anything else cannot be compiled as it streams in).
content_types = {"attractor.html": "text/html", "attractor.wasm": "application/wasm", "attractor.svg": "image/svg+xml"}
for name, body in files.items():
    with open(os.path.join(build, name), "wb") as f:
        f.write(body)
os.mkdir(os.path.join(build, "CMakeFiles"))
secret = os.path.join(work, "secret")
with open(secret, "wb") as f:
    f.write(b"not the page's\n")
# A page file that is a symlink out of the folder, and a plain symlink out of it.
os.symlink(secret, os.path.join(build, "attractor.js"))
os.symlink(secret, os.path.join(build, "secret-link"))


started = []


# Whatever ends the test, no server it started outlives it.
@atexit.register
def stop_servers():
    for process in started:
        if process.poll() is None:
            process.kill()
            process.wait()


def start(port_text, directory=build):
    process = subprocess.Popen([sys.executable, serve_py, directory, port_text], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    started.append(process)
    return process


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def exchange(port, raw, timeout=10):
    """Sends RAW bytes and reads the whole answer (the server closes after each)."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(raw)
        answer = b""
        while chunk := s.recv(65536):
            answer += chunk
    head, _, body = answer.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1]) if lines[0].startswith("HTTP/") else None
    headers = {k.strip().lower(): v.strip() for k, v in (line.split(":", 1) for line in lines[1:] if ":" in line)}
    return status, headers, body


def get(path, method="GET"):
    return f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode("latin-1")


server = start(str(free_port()))
address = server.stdout.readline()
try:
    port = int(address.split("127.0.0.1:")[1].split("/")[0])
except (IndexError, ValueError):
    server.kill()
    sys.exit(f"FAIL: serve.py printed {address!r}, not an address; stderr: {server.stderr.read()}")

# Loopback only: the one listening socket on that port is bound to 127.0.0.1.
with open("/proc/net/tcp") as f:
    listening = [line.split()[1] for line in f.readlines()[1:]
                 if line.split()[3] == "0A" and int(line.split()[1].split(":")[1], 16) == port]
if listening != [f"0100007F:{port:04X}"]:
    fail(f"expected one socket listening on 127.0.0.1:{port}, got {listening}")

# (request, expected status, expected body: bytes, or None where any body that does not leak will do)
cases = [
    (get("/attractor.html"), 200, files["attractor.html"]),
    (get("/attractor.wasm"), 200, files["attractor.wasm"]),
    (get("/attractor.svg"), 200, files["attractor.svg"]),
    (get("/attractor.html?reload=1"), 200, files["attractor.html"]),
    (get("/attractor.wasm", "HEAD"), 200, b""),
    (get("/"), 404, None),
    (get("/CMakeCache.txt"), 404, None),
    (get("/CMakeFiles/"), 404, None),
    (get("/attractor.js"), 404, None),
    (get("/secret-link"), 404, None),
    (get("/../secret"), 404, None),
    (get("/%2e%2e/secret"), 404, None),
    (get("/attractor.html%00"), 404, None),
    (get("/attractor.html\0"), 404, None),
    (get("/attractor.html", "POST"), 405, None),
    (b"GARBAGE\r\n\r\n", 400, None),
    (b"GET /" + b"a" * 70000 + b" HTTP/1.1\r\n\r\n", 414, None),
]
leaks = [b"not the page's", files["CMakeCache.txt"], b"Directory listing", b"CMakeFiles"]
for raw, expected_status, expected_body in cases:
    request = raw[:60].decode("latin-1").replace("\r\n", " ").replace("\0", "\\0")
    try:
        status, headers, body = exchange(port, raw)
    except OSError as error:
        fail(f"{request!r}: expected {expected_status}, got no answer ({error})")
        continue
    if status != expected_status:
        fail(f"{request!r}: expected {expected_status}, got {status}")
    if expected_body is not None and body != expected_body:
        fail(f"{request!r}: expected {len(expected_body)} bytes of the page's file, got {len(body)}: {body[:40]!r}")
    if expected_status == 200:
        name = raw.split(b" ")[1].split(b"?")[0][1:].decode()
        if not headers.get("content-type", "").startswith(content_types[name]):
            fail(f"{request!r}: expected Content-Type {content_types[name]}, got {headers.get('content-type')}")
        if headers.get("content-length") != str(len(files[name])):
            fail(f"{request!r}: expected Content-Length {len(files[name])}, got {headers.get('content-length')}")
    for leak in leaks:
        if leak in body:
            fail(f"{request!r}: the answer holds {leak!r}")
    print(f"{request!r}: {status}")

# Idle connections: more than the server has threads, each connected and silent. The threads
# stay within the bound, every one is let go, and a request is served afterwards.
idle_count = max_threads * 2 + 3
idle = [socket.create_connection(("127.0.0.1", port), timeout=5) for _ in range(idle_count)]


def threads():
    with open(f"/proc/{server.pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("Threads:"))


most_threads = 0
open_sockets = list(idle)
# Each round of MAX_THREADS idle connections takes IDLE_SECONDS to let go.
rounds = -(-idle_count // max_threads)
end = time.monotonic() + rounds * idle_seconds * 3 + 10
while open_sockets and time.monotonic() < end:
    most_threads = max(most_threads, threads())
    still_open = []
    for s in open_sockets:
        s.setblocking(False)
        try:
            data = s.recv(1)
            if data:
                still_open.append(s)  # an answer to no request: reported below as not let go
        except BlockingIOError:
            still_open.append(s)
        except OSError:
            pass
    open_sockets = still_open
    time.sleep(0.1)
if most_threads > max_threads + 1:
    fail(f"{idle_count} idle connections: expected at most {max_threads + 1} threads, got {most_threads}")
if open_sockets:
    fail(f"{idle_count} idle connections: {len(open_sockets)} still open after {rounds * idle_seconds * 3 + 10} s")
print(f"{idle_count} idle connections: at most {most_threads} threads, {idle_count - len(open_sockets)} let go")
for s in idle:
    s.close()
status, _, body = exchange(port, get("/attractor.html"))
if status != 200 or body != files["attractor.html"]:
    fail(f"after the idle connections: expected the page, got {status}")

# Ctrl+C ends it quietly; and nothing above, bad requests and idle connections included, was logged.
server.send_signal(signal.SIGINT)
try:
    server.wait(timeout=10)
except subprocess.TimeoutExpired:
    server.kill()
    fail("SIGINT: expected the server to end, it went on")
errors = server.stderr.read()
if errors:
    fail(f"expected nothing on stderr, got: {errors}")

# A page file missing from the build is the server's one complaint, one line.
empty = os.path.join(work, "empty")
os.mkdir(empty)
server = start(str(free_port()), empty)
port = int(server.stdout.readline().split("127.0.0.1:")[1].split("/")[0])
status, _, _ = exchange(port, get("/attractor.wasm"))
server.send_signal(signal.SIGINT)
try:
    server.wait(timeout=10)
except subprocess.TimeoutExpired:
    fail("SIGINT: expected the server without attractor.wasm to end, it went on")
    server.kill()
errors = server.stderr.read()
if status != 404 or len(errors.splitlines()) != 1 or "attractor.wasm" not in errors:
    fail(f"a build without attractor.wasm: expected 404 and one line naming it, got {status} and {errors!r}")

# A bad PORT: one line on stderr, exit 2.
for port_text in ["notaport", "", "0", "65536", "-1", "8800x", "٨٨٠٠"]:
    try:
        result = subprocess.run([sys.executable, serve_py, build, port_text], capture_output=True, text=True, timeout=10)
    except subprocess.TimeoutExpired:
        fail(f"PORT={port_text!r}: expected exit 2, it went on serving")
        continue
    lines = result.stderr.splitlines()
    if result.returncode != 2 or len(lines) != 1 or "PORT" not in result.stderr:
        fail(f"PORT={port_text!r}: expected exit 2 and one line naming PORT, got {result.returncode}: {result.stderr!r}")
    print(f"PORT={port_text!r}: {result.returncode}, {result.stderr.strip()}")

subprocess.run(["rm", "-rf", work])
sys.exit(1 if failures else 0)
