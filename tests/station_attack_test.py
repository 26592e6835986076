#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
"""Attacks on msf-station from what else runs on the machine, each against the real station
(msf-station --emulate): another web server or page on the loopback, that reads or sets the
station's cookies; another user, who floods it with idle and slow connections; a card file
made to blow up the answer. One row of ATTACKS each; every documented status is checked by
station_api_test.py, and the browser's part (cookies of another port) by
station_browser_test.py.

  station_attack_test.py MSF-STATION [sanitized]

The flood runs as the user nobody through setpriv when this runs as root, else as this user.
With "sanitized" the station's resident memory is told but not bounded: a sanitizer's
quarantine and shadow are not the station's.
"""
import json
import os
import re
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback

SHORT = 15
# While the flood runs, every read of the page's must be answered within this.
READ_BOUND = 3.0
FLOOD_CONNECTIONS = 500
FLOOD_SECONDS = 12
RESIDENT_BOUND = 200 << 20
ANSWER_BOUND = 300 << 10
# The address space short_of_memory leaves the station beyond what it holds once started and
# its session opened: less than a 4 MiB card file's 200,000 cards take (about 6 MB more). Set
# then, not before the start, whose own need depends on which thread's first allocation
# claims a memory arena first: a bound set before it failed some starts.
MEMORY_HEADROOM = 4 << 20
CARD = "4111111111111111=2912101123456789|0123456789"

# Run as another user: holds FLOOD_CONNECTIONS connections to the station, half idle and half
# slowloris (a request's headers a byte every 3 s), each opened again as soon as it is closed.
FLOOD = r"""
import selectors, socket, sys, time
port, count, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
chooser = selectors.DefaultSelector()
opened = 0
def connect(slow):
    global opened
    s = socket.socket()
    s.setblocking(False)
    s.connect_ex(("127.0.0.1", port))
    chooser.register(s, selectors.EVENT_READ, [slow, time.monotonic(), 0])
    opened += 1
for n in range(count):
    connect(n % 2 == 1)
end = time.monotonic() + seconds
while time.monotonic() < end:
    for key, _ in chooser.select(0.2):
        try:
            data = key.fileobj.recv(4096)
        except OSError:
            data = b""
        if not data:
            chooser.unregister(key.fileobj)
            key.fileobj.close()
            connect(key.data[0])
    now = time.monotonic()
    for key in list(chooser.get_map().values()):
        slow, since, sent = key.data
        if slow and now - since >= 3 * sent:
            try:
                key.fileobj.send(b"GET /api/device HTTP/1.1\r\nHost: 127.0.0.1\r\n"[sent:sent + 1])
            except OSError:
                pass
            key.data[2] += 1
print(opened)
"""


class Station:
    def __init__(self, program, args, state, environment=None, opened=True):
        self.process = subprocess.Popen(
            [program, "--emulate", *args], stdout=subprocess.PIPE, stdin=subprocess.PIPE,
            stderr=subprocess.PIPE, env=dict(environment or os.environ, XDG_STATE_HOME=state))
        line = self.process.stdout.readline().decode()
        match = re.fullmatch(r"http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32})\n", line)
        if not match:
            self.process.kill()
            said = self.process.communicate()[1].decode()
            raise AssertionError("msf-station printed %r:\n%s" % (line, said))
        self.address = line.strip()
        self.port, self.token = int(match.group(1)), match.group(2)
        if opened:
            self.open()

    def bound_memory(self, headroom):
        """Bounds the station's address space to what it holds now and `headroom` more (the
        soft limit, which the kernel enforces; the hard one stays, so it can be lifted)."""
        bound = self.status("VmSize") + headroom
        resource.prlimit(self.process.pid, resource.RLIMIT_AS, (bound, resource.RLIM_INFINITY))

    def unbound_memory(self):
        unlimited = resource.RLIM_INFINITY
        resource.prlimit(self.process.pid, resource.RLIMIT_AS, (unlimited, unlimited))

    def open(self):
        """The address's token spent: the session's secret, from the redirect's fragment."""
        status, headers, _ = self.send(self.request("GET", "/?token=" + self.token, secret=None))
        assert status == 303, status
        self.secret = re.fullmatch(r"/#session=([0-9a-f]{32})", headers["location"]).group(1)

    def request(self, method, path, body=b"", kind="application/json", secret="", extra=()):
        """A request's bytes, with the session's secret unless told otherwise."""
        lines = ["%s %s HTTP/1.1" % (method, path), "Host: 127.0.0.1:%d" % self.port,
                 "Connection: close"]
        secret = self.secret if secret == "" else secret
        if secret is not None:
            lines.append("X-Tq4715-Session: " + secret)
        if method == "POST":
            lines += ["Content-Type: " + kind, "Content-Length: %d" % len(body)]
        lines += list(extra)
        return ("\r\n".join(lines) + "\r\n\r\n").encode() + body

    def send(self, data, wait=SHORT):
        """Status, headers (lowercase names) and body of the answer to the bytes."""
        with socket.create_connection(("127.0.0.1", self.port), wait) as connection:
            connection.settimeout(wait)
            try:
                connection.sendall(data)
            except OSError:
                pass  # refused before the whole body went: the answer tells why
            answer = b""
            while True:
                try:
                    piece = connection.recv(1 << 16)
                except ConnectionResetError:
                    break
                if not piece:
                    break
                answer += piece
        head, _, body = answer.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        status = int(lines[0].split()[1]) if lines[0].startswith("HTTP/1.1 ") else None
        headers = dict((name.lower(), value) for name, _, value in
                       (line.partition(": ") for line in lines[1:]))
        return status, headers, body

    def call(self, method, path, body=b"", **kwargs):
        status, _, answer = self.send(self.request(method, path, body, **kwargs))
        return status, answer

    def status(self, field):
        """A size from the station's /proc status (VmHWM, VmSize), in bytes."""
        with open("/proc/%d/status" % self.process.pid, encoding="ascii") as status:
            found = re.search(r"^%s:\s+(\d+) kB" % field, status.read(), re.M)
        return int(found.group(1)) << 10

    def resident_peak(self):
        return self.status("VmHWM")

    def stop(self):
        self.process.terminate()
        status = self.process.wait(SHORT)
        said = self.process.stderr.read().decode()
        assert status == 143, "msf-station exited %s on SIGTERM:\n%s" % (status, said)


def other_user():
    """The command prefix that runs a Python program as nobody, and an interpreter nobody can
    run; no prefix when this is not root."""
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        return [], sys.executable
    prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
    for python in ("/usr/bin/python3", sys.executable):
        if subprocess.run(prefix + [python, "-c", "pass"], capture_output=True).returncode == 0:
            return prefix, python
    return [], sys.executable


# The attacks. Each takes the station (opened, with a session) and its program and folder.

def cookie_of_another_port(station, program, state):
    """What a server on another port can read of the station's session opens nothing: the
    station sets no cookie, and neither the token nor the secret as a cookie opens the API."""
    status, headers, _ = station.send(station.request("GET", "/?token=" + station.token,
                                                      secret=None))
    assert "set-cookie" not in headers, headers
    for value in (station.token, station.secret):
        status, _ = station.call("GET", "/api/device", secret=None,
                                 extra=["Cookie: tq4715-station=" + value])
        assert status == 401, "the cookie %s opened the API: %s" % (value, status)


def tossed_cookie(station, program, state):
    """Cookies another page set, of the station's name or any, end no session."""
    status, _ = station.call("GET", "/api/device", extra=[
        "Cookie: tq4715-station=x; tq4715-station=y", "Cookie: tq4715-session=z"])
    assert status == 200, status


def token_used_twice(station, program, state):
    """The address's token opens one session, once; the secret is no token either."""
    for token in (station.token, station.secret):
        status, headers, _ = station.send(station.request("GET", "/?token=" + token, secret=None))
        assert status == 401 and "location" not in headers, (status, headers)


def flood_from_another_user(station, program, state):
    """500 connections of another user, idle and slowloris, opened again as they are closed:
    every read of the page's is answered within READ_BOUND, on a new connection or on one
    kept alive."""
    prefix, python = other_user()
    flood = subprocess.Popen(prefix + [python, "-c", FLOOD, str(station.port),
                                       str(FLOOD_CONNECTIONS), str(FLOOD_SECONDS)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    time.sleep(3)  # the flood is up, and the first of its connections have timed out
    times = []
    # A connection kept alive, as the page's are: it sends its first request at once, as a
    # browser does, and is the session's from then on.
    kept = socket.create_connection(("127.0.0.1", station.port), SHORT)
    kept.settimeout(SHORT)
    try:
        while flood.poll() is None:
            started = time.monotonic()
            kept.sendall(station.request("GET", "/api/device").replace(
                b"Connection: close", b"Connection: keep-alive"))
            answer = kept.recv(1 << 16)
            assert answer.startswith(b"HTTP/1.1 200 "), answer
            times.append(time.monotonic() - started)
            started = time.monotonic()
            status, answer = station.call("POST", "/api/read", b'{"track":23}')
            assert status == 200 and json.loads(answer)["data"] == CARD, (status, answer)
            times.append(time.monotonic() - started)
            time.sleep(0.1)
    finally:
        kept.close()
        out, err = flood.communicate(timeout=FLOOD_SECONDS + SHORT)
    opened = int(out or b"0")
    print("  %s: %d connections opened; %d reads, slowest %.3f s, median %.3f s" % (
        "as nobody" if prefix else "as this user (not root: no setpriv)", opened,
        len(times), max(times), sorted(times)[len(times) // 2]))
    assert opened >= FLOOD_CONNECTIONS, (opened, err.decode())
    assert len(times) >= 20, times
    assert max(times) < READ_BOUND, times


def bad_lines_file(station, program, state):
    """4 MiB of short bad lines: a bounded answer that lists 100 and counts the rest, and the
    station alive with its resident memory within bound (a station of its own, so that no
    other attack's memory counts)."""
    body = b"x\n" * (2 << 20)
    with tempfile.TemporaryDirectory() as own:
        checking = Station(program, ["--card", CARD], own)
        try:
            status, answer = checking.call("POST", "/api/batch?check=true", body,
                                           kind="application/octet-stream")
            assert status == 422 and len(answer) < ANSWER_BOUND, (status, len(answer))
            refusal = json.loads(answer)
            assert len(refusal["lines"]) == 100, len(refusal["lines"])
            assert refusal["more"] == (2 << 20) - 100, refusal["more"]
            assert checking.call("GET", "/api/device")[0] == 200
            peak = checking.resident_peak()
            print("  the answer %d bytes, the station's resident peak %.1f MB" % (
                len(answer), peak / 1e6))
            assert peak < RESIDENT_BOUND or SANITIZED, peak
        finally:
            checking.stop()


def short_of_memory(station, program, state):
    """Short of memory, a card file is answered 500 (or checked) and any other request
    answered, never an abort: the station lives on, and serves as before once memory is back.
    Plain builds only: a sanitizer reserves more address space than it is left."""
    if SANITIZED:
        print("  left out: a sanitized build")
        return
    body = "".join("%d=2912|%d\n" % (5000 + n, n) for n in range(200000)).encode()
    with tempfile.TemporaryDirectory() as own:
        small = Station(program, ["--card", CARD], own)
        try:
            small.bound_memory(MEMORY_HEADROOM)
            told = [small.call("POST", "/api/batch?check=true", body,
                               kind="application/octet-stream")[0] for _ in range(3)]
            told.append(small.call("GET", "/api/device")[0])
            assert set(told) <= {200, 500}, told
            assert small.process.poll() is None, "the station died short of memory"
            small.unbound_memory()
            assert small.call("GET", "/api/device")[0] == 200
            print("  with %d MB of address space to spare: %s" % (MEMORY_HEADROOM >> 20, told))
        finally:
            small.stop()


def bodies_over_limits(station, program, state):
    """A body just over its route's bound gets 413 before it is sent, with a session or
    without; a chunked one as it comes."""
    over_json = b" " * ((16 << 10) + 1)
    for method, path, size, kind in (
            ("POST", "/api/read", 16 << 10, "application/json"),
            ("POST", "/api/write", 16 << 10, "application/json"),
            ("POST", "/api/cancel", 16 << 10, "application/json"),
            ("POST", "/api/batch/0123456789abcdef/stop", 16 << 10, "application/json"),
            ("POST", "/api/batch", 4 << 20, "application/octet-stream"),
            ("POST", "/api/batch?check=true", 4 << 20, "application/octet-stream")):
        for secret in ("", None):
            lines = ["%s %s HTTP/1.1" % (method, path), "Host: 127.0.0.1:%d" % station.port,
                     "Content-Type: " + kind, "Content-Length: %d" % (size + 1)]
            if secret is None:
                pass
            else:
                lines.append("X-Tq4715-Session: " + station.secret)
            # Only the headers go: the answer comes before any of the body.
            status, _, _ = station.send(("\r\n".join(lines) + "\r\n\r\n").encode(), wait=5)
            assert status == 413, (path, secret, status)
    # Sent in full, the body does not reset the connection before the refusal is read.
    whole = station.request("POST", "/api/batch", b"1" * ((4 << 20) + 1),
                            kind="application/octet-stream")
    assert station.send(whole)[0] == 413
    chunked = station.request("POST", "/api/write", kind="application/json",
                              extra=["Transfer-Encoding: chunked"])
    chunked = chunked.replace(b"Content-Length: 0\r\n", b"")
    chunk = b"%x\r\n" % len(over_json) + over_json + b"\r\n0\r\n\r\n"
    assert station.send(chunked + chunk)[0] == 413


def client_gone(station, program, state):
    """A read whose client has gone is cancelled: the device is free at once, not at the
    transaction's deadline."""
    with tempfile.TemporaryDirectory() as own:
        waiting = Station(program, ["--no-card", "--deadline", "30"], own)
        try:
            connection = socket.create_connection(("127.0.0.1", waiting.port), SHORT)
            connection.sendall(waiting.request("POST", "/api/read", b"{}"))
            for _ in range(100):
                status, answer = waiting.call("GET", "/api/device")
                if json.loads(answer)["state"] == "reading":
                    break
                time.sleep(0.05)
            connection.close()
            started = time.monotonic()
            while json.loads(waiting.call("GET", "/api/device")[1])["state"] != "idle":
                assert time.monotonic() - started < 5, "the read holds the device"
                time.sleep(0.05)
            last = json.loads(waiting.call("GET", "/api/device")[1])["last"]
            assert "cancelled" in last, last
        finally:
            waiting.stop()


def open_file(station, program, state):
    """--open's file, which holds a token, is private and gone once its address is opened."""
    with tempfile.TemporaryDirectory() as own:
        stub = os.path.join(own, "xdg-open")
        with open(stub, "w", encoding="ascii") as file:
            file.write("#!/bin/sh\nexit 0\n")
        os.chmod(stub, 0o755)
        environment = dict(os.environ, PATH=own + os.pathsep + os.environ.get("PATH", ""))
        opening = Station(program, ["--card", CARD, "--open"], os.path.join(own, "state"),
                          environment, opened=False)
        try:
            path = os.path.join(own, "state", "tq4715", "station", "open.html")
            for _ in range(100):
                if os.path.exists(path):
                    break
                time.sleep(0.05)
            assert os.stat(path).st_mode & 0o777 == 0o600
            with open(path, encoding="utf-8") as file:
                assert opening.address in file.read()
            opening.open()
            assert not os.path.exists(path), "the file outlives its token"
        finally:
            opening.stop()


ATTACKS = [
    ("a cookie read by a server on another loopback port opens nothing", cookie_of_another_port),
    ("a cookie tossed by another page ends no session", tossed_cookie),
    ("the token's second use opens nothing", token_used_twice),
    ("500 idle and slowloris connections of another user leave the page's reads answered",
     flood_from_another_user),
    ("4 MiB of bad lines give a bounded answer, the station alive and small", bad_lines_file),
    ("a card file the station has not the memory for is answered, not an abort",
     short_of_memory),
    ("bodies just over each bound get 413", bodies_over_limits),
    ("a read whose client has gone is cancelled", client_gone),
    ("--open's file is gone once its address is opened", open_file),
]


SANITIZED = False


def main():
    global SANITIZED
    program = sys.argv[1]
    SANITIZED = sys.argv[2:] == ["sanitized"]
    passed, failed = 0, 0
    with tempfile.TemporaryDirectory() as state:
        station = Station(program, ["--card", CARD], state)
        try:
            for name, attack in ATTACKS:
                started = time.monotonic()
                try:
                    attack(station, program, state)
                    assert station.process.poll() is None, "the station died"
                    passed += 1
                    print("PASS %s (%.1f s)" % (name, time.monotonic() - started))
                except Exception:  # one attack's failure is reported, the others still run
                    failed += 1
                    traceback.print_exc()
                    print("FAIL %s" % name)
        finally:
            station.stop()
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
