#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
"""What the station costs, on one msf-emulator whose every read and write waits SWIPE
seconds, as a person's swipe does:

- CARDS cards through msf-host encode, then the same file through msf-station's batch (POST
  /api/batch and its event stream until the summary): the station's time at most 1.05 times
  msf-host's;
- the page's load from the loopback in headless Chromium (the navigation's load event, the
  median of RUNS reloads): under 200 ms;
- the page's weight, its files as served: under 100 KB;
- PAGE_CARDS cards through the page itself (the file chosen, Start, the summary shown) on a
  device that answers at once (a swipe of 0 s), against msf-host encode of the same file:
  at most 1.05 times msf-host's, the page's JavaScript heap under 150 MB throughout, and
  every event of the stream (and every drawing of the table) handled in under 16 ms.

  bench/station.py [BUILD_DIR] [CARDS] [SWIPE] [RUNS] [PAGE_CARDS]
                   (build/default 100 0.02 5 10000; PAGE_CARDS 0 leaves it out)

The page's load needs Chromium, chromedriver and Selenium (/usr/bin/python3); without them it
is left out, and said so.
"""
import contextlib
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

BOUND_BATCH = 1.05
BOUND_LOAD_MS = 200
BOUND_WEIGHT = 100 * 1024
BOUND_HEAP = 150 * 1024 * 1024
BOUND_EVENT_MS = 16
PAGE_FILES = ("/", "/station.css", "/icon.svg", "/main.js", "/api.js", "/device.js", "/prompts.js",
              "/read.js", "/write.js", "/batch.js", "/words.js")


@contextlib.contextmanager
def running(command, **options):
    """The program started, with the first line it printed (a port, an address); ended after."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stdin=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, **options)
    try:
        yield process, process.stdout.readline().decode().strip()
    finally:
        process.terminate()
        process.wait()


def write_cards(path, count, first):
    """A card file of `count` cards, numbered on from `first`."""
    with open(path, "w", encoding="utf-8") as file:
        for card in range(1, count + 1):
            file.write("%016d=2512|%d\n" % (first + card, card))
    return path


def fresh_address(station):
    """Another address, as Enter in the station's terminal asks for one."""
    station.stdin.write(b"\n")
    station.stdin.flush()
    return station.stdout.readline().decode().strip()


class Stay(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None


def exchange(address):
    """The session's secret of an address: its token spent, the secret from the redirect."""
    try:
        urllib.request.build_opener(Stay).open(address, timeout=60)
    except urllib.error.HTTPError as error:
        return error.headers["Location"].split("#session=")[1]
    raise AssertionError("the address did not redirect")


def host_batch(build, port, cards):
    started = time.monotonic()
    subprocess.run([os.path.join(build, "bin", "msf-host"), "--port", port, "encode", cards],
                   check=True, stderr=subprocess.DEVNULL)
    return time.monotonic() - started


def call(base, token, path, body=None, kind="application/json"):
    request = urllib.request.Request(base + path, data=body)
    request.add_header("X-Tq4715-Session", token)
    if body is not None:
        request.add_header("Content-Type", kind)
    return urllib.request.urlopen(request, timeout=600)


def station_batch(base, token, cards):
    with open(cards, "rb") as file:
        data = file.read()
    started = time.monotonic()
    batch = json.loads(call(base, token, "/api/batch?track=23&verify=true&retries=0", data,
                            "application/octet-stream").read())["batch"]
    verified = 0
    for raw in call(base, token, "/api/batch/%s/events" % batch):
        line = raw.decode()
        if line.startswith("data: "):
            event = json.loads(line[len("data: "):])
            if "summary" in event:
                verified = event["summary"]["verified"]
                break
    return time.monotonic() - started, verified


def weight(base, token):
    return sum(len(call(base, token, path).read()) for path in PAGE_FILES)


def browser_in(profile):
    """Headless Chromium through chromedriver, or None and why not."""
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        return None, "no Selenium for %s (python3-selenium, /usr/bin/python3)" % sys.executable
    chromium = os.environ.get("TQ_CHROMIUM") or shutil.which("chromium")
    driver = os.environ.get("TQ_CHROMEDRIVER") or shutil.which("chromedriver")
    if not chromium or not driver:
        return None, "no Chromium or chromedriver"
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--window-size=1280,1000", "--user-data-dir=" + profile):
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service(driver), options=options), ""


def page_batch(address, cards):
    """The file's batch through the page: (seconds from Start to the summary, the page's
    largest JavaScript heap in bytes, its slowest handling of an event in ms, the summary),
    or None and why not."""
    from selenium.webdriver.common.by import By
    with tempfile.TemporaryDirectory() as profile:
        browser, why = browser_in(profile)
        if browser is None:
            return None, why
        try:
            browser.get(address)
            browser.execute_cdp_cmd("Performance.enable", {})
            while "ready" not in browser.find_element(By.ID, "device-state").text:
                time.sleep(0.05)
            browser.find_element(By.ID, "batch-file").send_keys(cards)
            while "Press Start" not in browser.find_element(By.ID, "batch-check").text:
                time.sleep(0.05)
            heap = 0
            started = time.monotonic()
            browser.find_element(By.ID, "batch-start").click()
            while True:
                metrics = browser.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
                heap = max(heap, next(m["value"] for m in metrics if m["name"] == "JSHeapTotalSize"))
                said = browser.find_element(By.ID, "batch-summary").text
                if "Done" in said or "Stopped" in said:
                    break
                time.sleep(0.25)
            seconds = time.monotonic() - started
            slowest = browser.execute_script(
                "return import('/batch.js').then(m => m.current().slowest)")
            return (seconds, heap, slowest, said), ""
        finally:
            browser.quit()


def page_load(address, runs):
    """Milliseconds from the navigation's start to its load event, one per reload."""
    with tempfile.TemporaryDirectory() as profile:
        browser, why = browser_in(profile)
        if browser is None:
            return None, why
        try:
            browser.get(address)  # the token's exchange; then the page from the loopback
            times = []
            for _ in range(runs):
                browser.refresh()
                times.append(browser.execute_script(
                    "const n = performance.getEntriesByType('navigation')[0];"
                    "return n.loadEventEnd > 0 ? n.loadEventEnd - n.startTime : null;"))
                while times[-1] is None:
                    time.sleep(0.01)
                    times[-1] = browser.execute_script(
                        "const n = performance.getEntriesByType('navigation')[0];"
                        "return n.loadEventEnd > 0 ? n.loadEventEnd - n.startTime : null;")
            return times, ""
        finally:
            browser.quit()


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/default"
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    swipe = sys.argv[3] if len(sys.argv) > 3 else "0.02"
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    page_cards = int(sys.argv[5]) if len(sys.argv) > 5 else 10000
    ok = True
    with tempfile.TemporaryDirectory() as folder:
        cards = write_cards(os.path.join(folder, "cards.txt"), count, 4000000000000000)
        emulator = [os.path.join(build, "bin", "msf-emulator"), "--swipe-delay"]
        station = [os.path.join(build, "bin", "msf-station"), "--port"]
        state = dict(os.environ, XDG_STATE_HOME=folder)
        with running(emulator + [swipe]) as (_, port):
            host_seconds = host_batch(build, port, cards)
            with running(station + [port], env=state) as (process, address):
                match = re.fullmatch(r"(http://127\.0\.0\.1:\d+)/\?token=([0-9a-f]{32})", address)
                base, token = match.group(1), exchange(address)
                station_seconds, verified = station_batch(base, token, cards)
                size = weight(base, token)
                loads, why = page_load(fresh_address(process), runs)
        if page_cards > 0:
            big = write_cards(os.path.join(folder, "big.txt"), page_cards, 5000000000000000)
            with running(emulator + ["0"]) as (_, port):
                big_host = host_batch(build, port, big)
                with running(station + [port], env=state) as (_, address):
                    through_page, page_why = page_batch(address, big)
    ratio = station_seconds / host_seconds
    print("%d cards, swipes of %s s, verified" % (count, swipe))
    print("%-40s %8.3f s" % ("msf-host encode", host_seconds))
    print("%-40s %8.3f s  (%d verified)" % ("msf-station batch (POST + events)", station_seconds,
                                           verified))
    print("%-40s %8.3f    (bound %.2f)" % ("station / msf-host", ratio, BOUND_BATCH))
    ok = ok and ratio <= BOUND_BATCH and verified == count
    print("%-40s %8.1f KB (bound %d KB)" % ("page weight (%d files)" % len(PAGE_FILES),
                                          size / 1024, BOUND_WEIGHT // 1024))
    ok = ok and size < BOUND_WEIGHT
    if loads is None:
        print("page load: left out: " + why)
    else:
        median = statistics.median(loads)
        print("%-40s %8.1f ms (bound %d ms; runs: %s)" % (
            "page load, median of %d reloads" % runs, median, BOUND_LOAD_MS,
            ", ".join("%.1f" % load for load in loads)))
        ok = ok and median < BOUND_LOAD_MS
    if page_cards > 0 and through_page is None:
        print("page batch: left out: " + page_why)
    elif page_cards > 0:
        seconds, heap, slowest, said = through_page
        print("%d cards through the page, swipes of 0 s, verified: %s" % (page_cards, said))
        print("%-40s %8.3f s" % ("msf-host encode", big_host))
        print("%-40s %8.3f s" % ("the page's batch (Start to summary)", seconds))
        print("%-40s %8.3f    (bound %.2f)" % ("page / msf-host", seconds / big_host, BOUND_BATCH))
        print("%-40s %8.1f MB (bound %d MB)" % ("page's JavaScript heap, largest", heap / 2**20,
                                              BOUND_HEAP // 2**20))
        print("%-40s %8.2f ms (bound %d ms)" % ("slowest event or drawing", slowest, BOUND_EVENT_MS))
        ok = (ok and seconds / big_host <= BOUND_BATCH and heap < BOUND_HEAP
              and slowest < BOUND_EVENT_MS and "Done: all %d cards good" % page_cards in said)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
