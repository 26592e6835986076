#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
"""msf-station's JSON API against its documentation: every example of docs/station.md (an
HTML comment "example: NAME" before a json block) has the keys of the real answer, key for
key; every answer carries the security headers; and a body over its bound is refused.

  station_api_test.py MSF-STATION DOCS/STATION.MD
"""
import fcntl
import json
import os
import re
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


def keys(value, prefix=""):
    """Every key of an object and of the objects inside it, as paths."""
    if not isinstance(value, dict):
        return set()
    paths = set()
    for key, inner in value.items():
        paths.add(prefix + key)
        paths |= keys(inner, prefix + key + ".")
    return paths


class Station:
    def __init__(self, program, args, state):
        self.errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            [program, "--emulate", *args], stdout=subprocess.PIPE, stderr=self.errors,
            env=dict(os.environ, XDG_STATE_HOME=state))
        line = self.process.stdout.readline().decode()
        match = re.fullmatch(r"http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32})\n", line)
        assert match, "msf-station printed %r" % line
        self.base = "http://127.0.0.1:" + match.group(1)
        self.token = match.group(2)

    def call(self, path, body=None, kind="application/json", stream=False):
        request = urllib.request.Request(self.base + path, data=body,
                                         method="GET" if body is None else "POST")
        request.add_header("Cookie", "tq4715-station=" + self.token)
        if body is not None:
            request.add_header("Content-Type", kind)
        try:
            response = urllib.request.urlopen(request, timeout=SHORT)
        except urllib.error.HTTPError as error:
            response = error
        for name, value in HEADERS.items():
            assert response.headers.get(name) == value, (path, name, response.headers.get(name))
        if stream:
            return response
        return response.status, json.loads(response.read())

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


def main():
    program, documentation = sys.argv[1], sys.argv[2]
    documented = examples(documentation)
    answers = {}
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
            too_large = station.call("/api/write", b"{" + b" " * 20000 + b"}")
            assert too_large[0] == 413, too_large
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
            answers["cancel"] = station.call("/api/cancel", b"{}")
            reading.join(SHORT)
            others = cards.replace(b"2912", b"3001")  # a file no run has done yet
            started = station.call("/api/batch", others, "application/octet-stream")
            answers["stop"] = station.call("/api/batch/%s/stop" % started[1]["batch"], b"{}")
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
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
