#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
"""msf-station's JSON API against its documentation: every example of docs/station.md (an
HTML comment "example: NAME" before a json block) has the keys of the real answer, key for
key; every row of its status table (after "<!-- statuses -->") is given by a request here, and
no other status; every answer carries the security headers.

  station_api_test.py MSF-STATION DOCS/STATION.MD
"""
import fcntl
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import urllib.error
import urllib.request

SHORT = 15
HEADERS = {
    "Content-Security-Policy": "default-src 'self'; frame-ancestors 'none'",
    "X-Content-Type-Options": "nosniff",
    "Referrer-Policy": "no-referrer",
    "Cache-Control": "no-store",
}


def examples(path):
    with open(path, encoding="utf-8") as file:
        text = file.read()
    found = re.findall(r"<!-- example: ([\w-]+) -->\n```json\n(.*?)\n```", text, re.S)
    return {name: json.loads(body) for name, body in found}


def statuses(path):
    """The statuses of the documentation's table."""
    with open(path, encoding="utf-8") as file:
        table = file.read().split("<!-- statuses -->", 1)[1].split("\n\n", 1)[0]
    return {int(row) for row in re.findall(r"^\| (\d{3}) \|", table, re.M)}


def keys(value, prefix=""):
    """Every key of an object and of the objects inside it, as paths."""
    if not isinstance(value, dict):
        return set()
    paths = set()
    for key, inner in value.items():
        paths.add(prefix + key)
        paths |= keys(inner, prefix + key + ".")
    return paths


def session(base, token):
    """The documented way in: the address's token spent, the secret from the redirect."""
    connection = socket.create_connection((base.split("//")[1].split(":")[0],
                                           int(base.rsplit(":", 1)[1])), SHORT)
    with connection:
        connection.sendall(b"GET /?token=%s HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n"
                           % (token.encode(), base.split("//")[1].encode()))
        answer = b""
        while b"\r\n\r\n" not in answer:
            piece = connection.recv(4096)
            if not piece:
                break
            answer += piece
    found = re.search(rb"\r\nLocation: /#session=([0-9a-f]{32})\r\n", answer)
    assert answer.startswith(b"HTTP/1.1 303 ") and found, answer
    return found.group(1).decode()


class Station:
    def __init__(self, program, args, state, emulate=True):
        self.errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            [program, *(["--emulate"] if emulate else []), *args], stdout=subprocess.PIPE, stdin=subprocess.PIPE,
            stderr=self.errors, env=dict(os.environ, XDG_STATE_HOME=state))
        self.base, self.token = self.address()
        self.port = int(self.base.rsplit(":", 1)[1])
        self.secret = session(self.base, self.token)

    def address(self):
        """The next address the station prints: its base and its token."""
        line = self.process.stdout.readline().decode()
        match = re.fullmatch(r"(http://127\.0\.0\.1:\d+)/\?token=([0-9a-f]{32})\n", line)
        assert match, "msf-station printed %r" % line
        return match.group(1), match.group(2)

    def fresh(self):
        """A fresh address, as Enter in the station's terminal asks for one."""
        self.process.stdin.write(b"\n")
        self.process.stdin.flush()
        return self.address()[1]

    def call(self, path, body=None, kind="application/json", stream=False, secret=None,
             headers=None):
        request = urllib.request.Request(self.base + path, data=body,
                                         method="GET" if body is None else "POST")
        request.add_header("X-Tq4715-Session", self.secret if secret is None else secret)
        if body is not None:
            request.add_header("Content-Type", kind)
        for name, value in (headers or {}).items():
            request.add_header(name, value)
        try:
            response = urllib.request.urlopen(request, timeout=SHORT)
        except urllib.error.HTTPError as error:
            response = error
        for name, value in HEADERS.items():
            assert response.headers.get(name) == value, (path, name, response.headers.get(name))
        if stream:
            return response
        return response.status, json.loads(response.read())

    def raw(self, data, wait=SHORT):
        """The status of the answer to bytes sent as they are, or None when none came."""
        with socket.create_connection(("127.0.0.1", self.port), wait) as connection:
            connection.sendall(data)
            answer = b""
            try:
                while b"\r\n" not in answer:
                    piece = connection.recv(4096)
                    if not piece:
                        break
                    answer += piece
            except socket.timeout:
                pass
        found = re.match(rb"HTTP/1\.1 (\d{3}) ", answer)
        return int(found.group(1)) if found else None

    def head(self, lines):
        """A request's line and headers, with the station's Host and the session's secret."""
        return ("\r\n".join(lines + ["Host: 127.0.0.1:%d" % self.port,
                                      "X-Tq4715-Session: " + self.secret]) + "\r\n").encode()

    def stop(self):
        """SIGTERM: the station gives the port back and exits 128 + 15, having said nothing
        else (a sanitizer's report fails it here)."""
        self.process.terminate()
        status = self.process.wait(SHORT)
        self.errors.seek(0)
        said = self.errors.read().decode()
        assert status == 143, "msf-station exited %d on SIGTERM:\n%s" % (status, said)
        assert said.splitlines() == ["msf-station: interrupted by SIGTERM: the port is given back"], said


def events(response):
    """The data of each event of a stream, until the summary."""
    found = []
    for raw in response:
        line = raw.decode().rstrip("\n")
        if line.startswith("data: "):
            found.append(json.loads(line[len("data: "):]))
            if "summary" in found[-1]:
                return found
    return found


def given(seen, what, status, wanted):
    """Notes the status a request gave, and that it is the one it must give."""
    assert status == wanted, "%s: %s, not %s" % (what, status, wanted)
    seen.setdefault(status, what)


def refusals(station, seen):
    """A request for each refusal the station gives at once, on its own."""
    json_post = ["POST /api/write HTTP/1.1", "Content-Type: application/json"]
    for what, data, status in (
            ("an address's token spent already",
             b"GET /?token=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n"
             % (station.token.encode(), station.port), 401),
            ("another Host", b"GET / HTTP/1.1\r\nHost: rebind.test:%d\r\n\r\n" % station.port, 403),
            ("PUT", station.head(["PUT /api/read HTTP/1.1"]) + b"\r\n", 405),
            ("another transfer coding",
             station.head(json_post + ["Transfer-Encoding: xchunked"]) + b"\r\n{}", 400),
            ("a chunk of no size",
             station.head(json_post + ["Transfer-Encoding: chunked"]) + b"\r\nzz\r\n{}\r\n0\r\n\r\n",
             400),
            ("no HTTP", b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 400),
            ("headers just over 8 KiB in all",
             station.head(["GET /api/device HTTP/1.1"]).ljust(8193 - 7, b"a") + b": x\r\n\r\n",
             431),
            ("headers of 8 KiB in all",
             station.head(["GET /api/device HTTP/1.1", "Connection: close"])
             .ljust(8192 - 7, b"a") + b": x\r\n\r\n", 200),
            ("a card file just over 4 MiB, without a session",
             b"POST /api/batch HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: "
             b"application/octet-stream\r\nContent-Length: %d\r\n\r\n" % (station.port, 4 << 20 | 1),
             413),
            ("headers that stop short", b"GET /api/device HTTP/1.1\r\nHost: 127", 408)):
        given(seen, what, station.raw(data), status)
    given(seen, "no secret", station.call("/api/device", secret="")[0], 401)
    given(seen, "no such path", station.call("/api/nothing")[0], 404)
    given(seen, "no such batch", station.call("/api/batch/0123456789abcdef/events")[0], 404)
    given(seen, "a form's type", station.call("/api/read", b"{}", "text/plain")[0], 415)
    given(seen, "a JSON body just over 16 KiB",
          station.call("/api/write", b"{" + b" " * ((16 << 10) - 1) + b"}")[0], 413)
    for path in ("/api/read", "/api/write"):
        not_json = station.call(path, b"not json")
        given(seen, "no JSON", not_json[0], 400)
        assert "the body is" in not_json[1]["error"], not_json
    # Refused before the device is touched: its last outcome stays the same.
    last = station.call("/api/device")[1]["last"]
    given(seen, "track 23 without its |",
          station.call("/api/write", b'{"track":23,"text":"12345"}')[0], 400)
    assert station.call("/api/device")[1]["last"] == last, "the device was touched"


def crowd(station, seen):
    """Every connection taken by the session's own: a newcomer is told so."""
    held = []
    try:
        for _ in range(256):
            connection = socket.create_connection(("127.0.0.1", station.port), SHORT)
            connection.sendall(station.head(["GET /api/device HTTP/1.1"]) + b"\r\n")
            held.append(connection)
        for connection in held:
            assert connection.recv(4096).startswith(b"HTTP/1.1 200 ")
        given(seen, "a connection past 256 of a session's",
              station.raw(b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % station.port), 503)
    finally:
        for connection in held:
            connection.close()


def main():
    program, documentation = sys.argv[1], sys.argv[2]
    documented = examples(documentation)
    answers = {}
    seen = {303: "an address's token, at its first use"}
    card = "4111111111111111=2912101123456789|0123456789"
    cards = "".join("%d=2912|%d\n" % (5000 + n, n) for n in range(20)).encode()
    with tempfile.TemporaryDirectory() as state:
        station = Station(program, ["--card", card], state)
        try:
            answers["device"] = station.call("/api/device")
            # The station holds the port's lock while it runs, between transactions too.
            with open(answers["device"][1]["port"], "rb", buffering=0) as port:
                try:
                    fcntl.flock(port, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    raise AssertionError("the port is not locked while the station runs")
                except BlockingIOError:
                    pass
            answers["read"] = station.call("/api/read", b'{"track":23}')
            answers["write"] = station.call(
                "/api/write", b'{"track":23,"text":"6011000990139424=3001|98765","retries":2}')
            answers["batch-refused"] = station.call(
                "/api/batch?check=true", b"123|456\n12x|4\n", "application/octet-stream")
            answers["batch-check"] = station.call("/api/batch?check=true", cards,
                                                  "application/octet-stream")
            answers["batch"] = station.call("/api/batch?track=23&verify=true&retries=2", cards,
                                            "application/octet-stream")
            stream = station.call("/api/batch/%s/events" % answers["batch"][1]["batch"],
                                  stream=True)
            assert stream.headers.get("Content-Type") == "text/event-stream"
            told = events(stream)
            answers["event-card"] = (200, told[0])
            answers["event-summary"] = (200, told[-1])
            assert len(told) == 21, told
            # A reader that reconnects goes on after the last event it had.
            again = events(station.call("/api/batch/%s/events" % answers["batch"][1]["batch"],
                                        stream=True, headers={"Last-Event-ID": "19"}))
            assert again == told[20:], again
            refusals(station, seen)
            # A fresh address opens a session of its own; the first goes on.
            other = session(station.base, station.fresh())
            assert other != station.secret
            assert station.call("/api/device", secret=other)[0] == 200
            assert station.call("/api/device")[0] == 200
            crowd(station, seen)
        finally:
            station.stop()
        # A cancel and a stop need something running: a slow swipe.
        station = Station(program, ["--card", card, "--swipe-delay", "5"], state)
        try:
            reading = threading.Thread(target=station.call, args=("/api/read", b"{}"))
            reading.start()
            for _ in range(200):
                if station.call("/api/device")[1]["state"] == "reading":
                    break
            given(seen, "a write while a read runs",
                  station.call("/api/write", b'{"track":2,"text":"1"}')[0], 409)
            answers["cancel"] = station.call("/api/cancel", b"{}")
            reading.join(SHORT)
            others = cards.replace(b"2912", b"3001")  # a file no run has done yet
            started = station.call("/api/batch", others, "application/octet-stream")
            path = "/api/batch/%s/events" % started[1]["batch"]
            streams = [station.call(path, stream=True) for _ in range(4)]
            given(seen, "a session's fifth event stream", station.call(path)[0], 429)
            for stream in streams:
                stream.close()
            answers["stop"] = station.call("/api/batch/%s/stop" % started[1]["batch"], b"{}")
        finally:
            station.stop()
    # Started with neither --port nor --emulate: the page picks the reader.
    with tempfile.TemporaryDirectory() as state:
        station = Station(program, [], state, emulate=False)
        try:
            answers["reader"] = station.call("/api/reader")
            assert answers["reader"][1]["chosen"] is None, answers["reader"]
            given(seen, "a read before a reader is chosen",
                  station.call("/api/read", b"{}")[0], 409)
            given(seen, "no such path, before a reader is chosen",
                  station.call("/api/nothing")[0], 404)
            given(seen, "a port this machine does not list",
                  station.call("/api/reader", b'{"port":"/dev/tq4715-none"}')[0], 404)
            given(seen, "a pick that is no port",
                  station.call("/api/reader", b'{"port":7}')[0], 400)
            chosen = station.call("/api/reader", b'{"emulate":true}')
            assert chosen[1]["chosen"] == {"emulate": True}, chosen
            assert station.call("/api/read", b"{}")[1]["result"] == "ok"
        finally:
            station.stop()
        station = Station(program, [], state)
        try:
            given(seen, "a pick on a station started with --emulate",
                  station.call("/api/reader", b'{"emulate":true}')[0], 409)
        finally:
            station.stop()
    # A state folder that is a link is neither followed nor changed.
    with tempfile.TemporaryDirectory() as state, tempfile.TemporaryDirectory() as elsewhere:
        os.makedirs(os.path.join(state, "tq4715"))
        os.symlink(elsewhere, os.path.join(state, "tq4715", "station"))
        os.chmod(elsewhere, 0o755)
        station = Station(program, ["--card", card], state)
        try:
            refused = station.call("/api/batch", cards, "application/octet-stream")
            given(seen, "a batch whose folder is a link", refused[0], 500)
            assert "link" in refused[1]["error"], refused
            assert os.stat(elsewhere).st_mode & 0o777 == 0o755 and not os.listdir(elsewhere)
        finally:
            station.stop()
    passed, failed = 0, 0
    for name, example in sorted(documented.items()):
        status, answer = answers.get(name, (None, None))
        if answer is None:
            print("FAIL %s: documented, but not called here" % name)
            failed += 1
        elif keys(answer) != keys(example):
            print("FAIL %s: keys differ: documented only %s, answered only %s" % (
                name, sorted(keys(example) - keys(answer)), sorted(keys(answer) - keys(example))))
            failed += 1
        else:
            print("PASS %s (%d)" % (name, status))
            passed += 1
    assert answers["cancel"][1] == {"cancelled": True}, answers["cancel"]
    assert answers["stop"][1] == {"stopping": True}, answers["stop"]
    assert answers["read"][1]["data"] == card
    missing = set(answers) - set(documented)
    for name in sorted(missing):
        print("FAIL %s: called, but no example documents it" % name)
        failed += 1
    seen.setdefault(200, "the documented examples")
    seen.setdefault(422, "a card file with bad lines")
    table = statuses(documentation)
    for status in sorted(table | set(seen)):
        if status not in table:
            print("FAIL status %d (%s): given, but not in the table" % (status, seen[status]))
            failed += 1
        elif status not in seen:
            print("FAIL status %d: in the table, but no request here gives it" % status)
            failed += 1
        else:
            print("PASS status %d: %s" % (status, seen[status]))
            passed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
