#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
"""msf-station's page in a real browser: headless Chromium, driven through chromedriver by
Selenium, against msf-station --emulate. One fixture starts a station for each story with the
story's emulated device; each row of STORIES is one thing a person does at the station.

  station_browser_test.py MSF-STATION SCREENSHOT-FOLDER [STORY...]

Exits 77 (skipped) with the reason when Chromium, chromedriver or Selenium is missing.
Chromium is found on PATH or in TQ_CHROMIUM; chromedriver on PATH or in TQ_CHROMEDRIVER.
"""
import http.server
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.error
import urllib.request

SKIPPED = 77
# Bounds of the waits for what the page shows: generous, as a loaded machine is slow, and
# each wait ends as soon as its condition holds.
SHORT = 15
BATCH = 120

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    webdriver = None

CARD_TWO = "4111111111111111=2912101123456789"  # passes the Luhn check
CARD_THREE = "0123456789012345678901234567890"
CARD = CARD_TWO + "|" + CARD_THREE


def browser_programs():
    chromium = os.environ.get("TQ_CHROMIUM") or next(
        (shutil.which(name) for name in ("chromium", "chromium-browser", "google-chrome")
         if shutil.which(name)), None)
    driver = os.environ.get("TQ_CHROMEDRIVER") or shutil.which("chromedriver")
    return chromium, driver


def start_browser(chromium, driver, folder):
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--window-size=1100,1000",
                 "--user-data-dir=" + os.path.join(folder, "profile"),
                 # A name of another site that resolves to the loopback, as a rebinding DNS
                 # server would make it: the station must refuse it by its Host header.
                 "--host-resolver-rules=MAP rebind.test 127.0.0.1"):
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium will not start as root without it
    return webdriver.Chrome(service=Service(driver), options=options)


class Station:
    """One msf-station --emulate, its address, token and private state folder."""

    def __init__(self, program, args, folder):
        self.state = tempfile.mkdtemp(dir=folder)
        environment = dict(os.environ, XDG_STATE_HOME=self.state)
        self.process = subprocess.Popen([program, "--emulate", *args], stdout=subprocess.PIPE,
                                        stdin=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=environment)
        self.address = self.next_address()
        match = re.fullmatch(r"(http://127\.0\.0\.1:(\d+))/\?token=[0-9a-f]{32}", self.address)
        self.base, self.port = match.group(1), int(match.group(2))
        self.secret = None

    def next_address(self):
        ready, _, _ = select.select([self.process.stdout], [], [], SHORT)
        line = self.process.stdout.readline().decode() if ready else ""
        if not re.fullmatch(r"http://127\.0\.0\.1:\d+/\?token=[0-9a-f]{32}\n", line):
            self.stop()
            raise AssertionError("msf-station printed %r, not an address" % line)
        return line.strip()

    def fresh(self):
        """A fresh address, as Enter in the station's terminal asks for one."""
        self.process.stdin.write(b"\n")
        self.process.stdin.flush()
        return self.next_address()

    def api(self, path, body=None, headers=None):
        """The API outside the browser, with a session of its own: (status, object)."""
        if self.secret is None:
            class Stay(urllib.request.HTTPRedirectHandler):
                def redirect_request(self, *args):
                    return None
            try:
                urllib.request.build_opener(Stay).open(self.fresh(), timeout=SHORT)
                raise AssertionError("the token's exchange did not redirect")
            except urllib.error.HTTPError as error:
                self.secret = error.headers["Location"].split("#session=")[1]
        request = urllib.request.Request(self.base + path, method="POST" if body else "GET")
        request.add_header("X-Tq4715-Session", self.secret)
        for name, value in (headers or {}).items():
            request.add_header(name, value)
        if body is not None:
            request.data = body
        try:
            with urllib.request.urlopen(request, timeout=SHORT) as response:
                return response.status, json.loads(response.read())
        except urllib.error.HTTPError as error:
            return error.code, json.loads(error.read() or b"{}")

    def journal(self, batch):
        path = os.path.join(self.state, "tq4715", "station", batch + ".journal")
        with open(path, encoding="utf-8") as file:
            return [json.loads(line) for line in file][1:]

    def stop(self):
        """SIGTERM: the station gives the port back and exits 128 + 15."""
        self.process.terminate()
        try:
            return self.process.wait(SHORT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None


def wait_for(browser, condition, what, bound=SHORT):
    try:
        return WebDriverWait(browser, bound, poll_frequency=0.05).until(lambda _: condition())
    except Exception as error:
        raise AssertionError("waited %d s for %s" % (bound, what)) from error


def text(browser, element):
    return browser.find_element(By.ID, element).text


def shoot(browser, folder, name, section=None):
    """A screenshot of the page, or of one of its sections with the live region above it."""
    if not folder:
        return
    path = os.path.join(folder, name + ".png")
    if section is None:
        browser.save_screenshot(path)
        return
    browser.execute_script(
        "document.querySelectorAll('main > section').forEach(s => {"
        " s.style.display = s.getAttribute('aria-labelledby') === arguments[0] ? '' : 'none'; });",
        section + "-title")
    try:
        browser.find_element(By.TAG_NAME, "body").screenshot(path)
    finally:
        browser.execute_script(
            "document.querySelectorAll('main > section').forEach(s => { s.style.display = ''; });")


def open_page(browser, station, address=None):
    """Opens an address, the station's first unless told: the page's session is in the tab's
    sessionStorage, and neither the token nor the secret stays in the address."""
    browser.get(address or station.address)
    wait_for(browser, lambda: text(browser, "device-state") == "idle", "the device's state")
    assert browser.current_url == station.base + "/", browser.current_url
    secret = browser.execute_script("return sessionStorage.getItem('tq4715-session')")
    assert secret and re.fullmatch(r"[0-9a-f]{32}", secret), secret
    assert not browser.get_cookies(), "the station set a cookie: %s" % browser.get_cookies()


def read_card(browser):
    browser.find_element(By.ID, "read-button").click()
    wait_for(browser, lambda: text(browser, "read-outcome").startswith("ok"), "the read's outcome")


def write_file(folder, name, lines):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as file:
        file.write("\n".join(lines) + "\n")
    return path


def batch_cards(count):
    return ["%016d=2912101%09d|%d" % (5000000000000000 + n, n, 700 + n) for n in range(count)]


def choose_file(browser, path, ready_words):
    field = browser.find_element(By.ID, "batch-file")
    field.clear()
    field.send_keys(path)
    wait_for(browser, lambda: ready_words in text(browser, "batch-check"), "the file's check")


def run_batch(browser):
    browser.find_element(By.ID, "batch-start").click()  # clears the last run's summary at once
    wait_for(browser, lambda: text(browser, "batch-summary").startswith("Done"), "the summary",
             BATCH)


def batch_rows(browser):
    return [[cell.text for cell in row.find_elements(By.TAG_NAME, "td")]
            for row in browser.find_elements(By.CSS_SELECTOR, "#batch-rows tr")]


def verified_once(station, batch, count):
    verified = [event["line"] for event in station.journal(batch) if event["outcome"] == "verified"]
    assert sorted(verified) == list(range(1, count + 1)), "verified lines: %s" % verified


# The stories. Each takes the browser, its station and the screenshot folder.

def story_read(browser, station, shots):
    open_page(browser, station)
    shoot(browser, shots, "station")
    read_card(browser)
    tracks = text(browser, "read-tracks")
    assert "(33 characters)" in tracks and "(31 characters)" in tracks, tracks
    assert CARD_TWO[-4:] in tracks and CARD_THREE[-4:] in tracks, tracks
    decode = text(browser, "read-decode")
    assert "Luhn check passes" in decode and "1111" in decode, decode
    shoot(browser, shots, "read", "read")


def story_masking(browser, station, shots):
    open_page(browser, station)
    read_card(browser)
    page = browser.page_source
    for track in (CARD_TWO, CARD_THREE):
        clear = [track[at:at + 5] for at in range(len(track) - 4)]
        found = [piece for piece in clear if piece in page]
        assert not found, "the page holds card data before Show: %s" % found
    browser.find_element(By.ID, "read-show").click()
    wait_for(browser, lambda: CARD_TWO in text(browser, "read-tracks"), "the tracks shown")
    assert "4111111111111111" in text(browser, "read-decode")
    browser.find_element(By.ID, "read-show").click()  # hidden again
    wait_for(browser, lambda: CARD_TWO not in browser.page_source, "the tracks masked again")


def story_write(browser, station, shots):
    open_page(browser, station)
    two, three = "6011000990139424=3001", "98765"
    field = browser.find_element(By.ID, "write-two")
    field.send_keys("12a")
    wait_for(browser, lambda: "Only the characters" in text(browser, "write-two-check"),
             "the live check of the character set")
    field.clear()
    field.send_keys(two)
    browser.find_element(By.ID, "write-three").send_keys(three)
    assert text(browser, "write-two-count") == "%d/37" % len(two)
    assert browser.find_element(By.ID, "write-verify").is_selected(), "verify is on by default"
    browser.find_element(By.ID, "write-button").click()
    wait_for(browser, lambda: "verified" in text(browser, "write-outcome"), "the write's outcome")
    assert two not in browser.page_source.replace('value="%s"' % two, ""), "data in the outcome"
    shoot(browser, shots, "write", "write")
    status, read = station.api("/api/read", b'{"track":23}', {"Content-Type": "application/json"})
    assert status == 200 and read["data"] == two + "|" + three, read


def story_batch(browser, station, shots):
    open_page(browser, station)
    bad = write_file(station.state, "bad.txt", ["123|456", "12x|45", "# a comment", "1|2|3"])
    choose_file(browser, bad, "no card")
    assert text(browser, "batch-bad").splitlines()[0].startswith("Line 2:"), text(browser, "batch-bad")
    assert "Line 4:" in text(browser, "batch-bad")
    shoot(browser, shots, "batch-check", "batch")
    cards = write_file(station.state, "cards.txt", batch_cards(20))
    retries = browser.find_element(By.ID, "batch-retries")
    retries.clear()
    retries.send_keys("6")
    choose_file(browser, cards, "20 cards")
    run_batch(browser)
    rows = batch_rows(browser)
    assert len(rows) == 20 and all(row[1] == "verified" for row in rows), rows
    assert "20 verified" in text(browser, "batch-summary")
    shoot(browser, shots, "batch-done", "batch")
    batch = re.search(r"batch-([0-9a-f]{16})", browser.execute_script(
        "return 'batch-' + batch.id")).group(1)
    verified_once(station, batch, 20)
    events = station.journal(batch)
    assert not any("data" in event for event in events), "the journal holds card data"


def story_stop_resume(browser, station, shots):
    open_page(browser, station)
    cards = write_file(station.state, "cards.txt", batch_cards(8))
    choose_file(browser, cards, "8 cards")
    browser.find_element(By.ID, "batch-start").click()
    wait_for(browser, lambda: len(batch_rows(browser)) >= 2, "two cards done", BATCH)
    browser.find_element(By.ID, "batch-stop").click()
    wait_for(browser, lambda: text(browser, "batch-summary").startswith("Done"), "the stop", BATCH)
    stopped = batch_rows(browser)
    assert 2 <= len(stopped) < 8, stopped
    assert all(row[1] == "verified" for row in stopped), "a card cut short by Stop: %s" % stopped
    shoot(browser, shots, "batch-stopped", "batch")
    done = sum(1 for row in stopped if row[1] == "verified")
    choose_file(browser, cards, "%d done in an earlier run" % done)
    assert browser.find_element(By.ID, "batch-start").text == "Resume"
    run_batch(browser)
    rows = batch_rows(browser)
    assert [row[1] for row in rows].count("skipped") == done, rows
    assert "%d skipped" % done in text(browser, "batch-summary")
    shoot(browser, shots, "batch-resumed", "batch")
    batch = browser.execute_script("return batch.id")
    verified_once(station, batch, 8)


class Attacker(http.server.BaseHTTPRequestHandler):
    """Another server on the loopback, on a port of its own, and its pages: /form posts a
    write to the station as soon as it loads, /toss sets cookies of the station's name for
    every path, as another program's page on 127.0.0.1 can. It keeps the Cookie headers the
    browser sends it."""

    target = ""
    cookies = []
    PAGES = {
        "/form": ('<!DOCTYPE html><form id="f" method="post" enctype="text/plain" action="%s">'
                  '<input name=\'{"track":23,"text":"1|2","x":"\' value=\'"}\'></form>'
                  '<script>document.getElementById("f").submit()</script>'),
        "/toss": ('<!DOCTYPE html><title>toss</title><script>'
                  'for (const path of ["/", "/api", "/api/read"]) document.cookie ='
                  ' "tq4715-station=x; path=" + path + "; max-age=31536000";'
                  'document.cookie = "tq4715-session=x; path=/; max-age=31536000";'
                  'document.title = "tossed";</script>'),
    }

    def do_GET(self):  # noqa: N802 (the handler's name is http.server's)
        Attacker.cookies.append(self.headers.get("Cookie", ""))
        page = self.PAGES.get(self.path, "")
        page = page % self.target if "%s" in page else page
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.end_headers()
        self.wfile.write(page.encode())

    def log_message(self, *args):
        pass


def attacker_server(station):
    Attacker.target = station.base + "/api/write"
    Attacker.cookies = []
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Attacker)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "http://127.0.0.1:%d" % server.server_address[1]


def story_refusals(browser, station, shots):
    open_page(browser, station)
    # Another site's form, posting to the station.
    attacker, other = attacker_server(station)
    try:
        browser.get(other + "/form")
        wait_for(browser, lambda: "another site" in browser.find_element(By.TAG_NAME, "body").text,
                 "the cross-origin POST's refusal")
    finally:
        attacker.shutdown()
    status, device = station.api("/api/device")
    assert status == 200 and device["last"] == "", "the other site's write went through"
    # A name that rebinds to the loopback: the Host is not the station's.
    browser.get("http://rebind.test:%d/" % station.port)
    wait_for(browser, lambda: "answers to 127.0.0.1" in browser.find_element(By.TAG_NAME, "body").text,
             "the wrong Host's refusal")
    # No session: a tab that never opened an address gets the page, which says how to.
    browser.get(station.base + "/")
    browser.execute_script("sessionStorage.clear()")
    browser.refresh()
    wait_for(browser, lambda: "press Enter in msf-station's terminal" in text(browser, "announce"),
             "the page's words without a session")
    for path, body, status in (("/api/device", None, 401), ("/api/read", b"{}", 401),
                               ("/station.js", None, 200)):
        request = urllib.request.Request(station.base + path, data=body,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=SHORT) as response:
                answered = response.status
        except urllib.error.HTTPError as error:
            answered = error.code
        assert answered == status, (path, answered)
    # The address's token is spent: opened again, it opens nothing.
    browser.get(station.address)
    wait_for(browser, lambda: "opened already" in browser.find_element(By.TAG_NAME, "body").text,
             "the spent token's refusal")
    # A second transaction while one runs: the device is busy, and says with what.
    open_page(browser, station, station.fresh())
    browser.find_element(By.ID, "read-button").click()
    wait_for(browser, lambda: "Swipe now" in text(browser, "swipe"), "the swipe prompt")
    second = browser.execute_async_script(
        "const done = arguments[0];"
        "fetch('/api/write', {method: 'POST', headers: {'Content-Type': 'application/json',"
        " 'X-Tq4715-Session': sessionStorage.getItem('tq4715-session')},"
        " body: JSON.stringify({track: 2, text: '1234'})})"
        ".then(async r => done([r.status, await r.json()]));")
    assert second[0] == 409 and second[1]["running"] == "reading", second
    shoot(browser, shots, "swipe", "read")
    # The same from the page, open in a second tab with an address of its own: a write is
    # refused, and it says why.
    first = browser.current_window_handle
    browser.switch_to.new_window("tab")
    browser.get(station.fresh())
    wait_for(browser, lambda: text(browser, "device-state") == "reading", "the other tab's state")
    browser.find_element(By.ID, "write-two").send_keys("1234")
    browser.find_element(By.ID, "write-button").click()
    wait_for(browser, lambda: "busy (reading)" in text(browser, "write-outcome"), "the refusal")
    shoot(browser, shots, "busy", "write")
    browser.close()
    browser.switch_to.window(first)
    browser.find_element(By.ID, "cancel-button").click()
    wait_for(browser, lambda: "cancelled" in text(browser, "read-outcome"), "the cancelled read")
    status, device = station.api("/api/device")
    assert status == 200 and device["state"] == "idle", device


def story_other_port(browser, station, shots):
    """A server on another loopback port learns nothing of the session from the browser, and
    the cookies its page sets for every path end nothing: the page reads on, reloaded too."""
    open_page(browser, station)
    secret = browser.execute_script("return sessionStorage.getItem('tq4715-session')")
    first = browser.current_window_handle
    attacker, other = attacker_server(station)
    try:
        browser.switch_to.new_window("tab")
        browser.get(other + "/toss")
        wait_for(browser, lambda: browser.title == "tossed", "the other page's cookies")
        browser.get(other + "/form-less")  # sends the browser's cookies for 127.0.0.1
        browser.close()
    finally:
        attacker.shutdown()
    told = " ".join(Attacker.cookies)
    assert secret not in told and station.address.split("token=")[1] not in told, told
    browser.switch_to.window(first)
    for reload in (False, True):
        if reload:
            browser.refresh()
            wait_for(browser, lambda: text(browser, "device-state") == "idle", "the reloaded page")
        read_card(browser)
        assert "session has ended" not in text(browser, "announce")


def story_narrow(browser, station, shots):
    """At 320 px wide everything is reachable, by keyboard too, with a label for each control."""
    open_page(browser, station)
    browser.set_window_size(320, 900)
    try:
        width = browser.execute_script("return document.documentElement.scrollWidth")
        inner = browser.execute_script("return document.documentElement.clientWidth")
        assert width <= inner, "the page scrolls sideways at 320 px: %d > %d" % (width, inner)
        unlabelled = browser.execute_script(
            "return [...document.querySelectorAll('input, select')]"
            ".filter(e => !e.labels || e.labels.length === 0).map(e => e.id)")
        assert not unlabelled, "controls without a label: %s" % unlabelled
        # Every control is reached by Tab, in the page's order, and shows where the focus is.
        controls = browser.execute_script(
            "return [...document.querySelectorAll('button, input, select')]"
            ".filter(e => !e.disabled && e.getClientRects().length > 0).map(e => e.id)")
        reached = []
        body = browser.find_element(By.TAG_NAME, "body")
        body.click()
        for _ in range(len(controls) + 2):
            ActionChains(browser).send_keys(Keys.TAB).perform()
            reached.append(browser.switch_to.active_element.get_attribute("id"))
        assert set(controls) <= set(reached), "not reached by Tab: %s" % (set(controls) - set(reached))
        outline = browser.execute_script(
            "return getComputedStyle(document.activeElement).outlineStyle")
        assert outline not in ("", "none"), "the focus is not visible"
        shoot(browser, shots, "narrow")
    finally:
        browser.set_window_size(1100, 1000)


STORIES = [
    # name, the emulated device, the story
    ("read a card", ["--card", CARD], story_read),
    ("masking until Show", ["--card", CARD], story_masking),
    ("write both tracks with verify", ["--card", CARD], story_write),
    ("a 20-card batch with weak writes and retries",
     ["--card", "|", "--weak-writes", "0.3", "--seed", "7"], story_batch),
    ("a batch stopped from the page and resumed", ["--card", "|", "--swipe-delay", "0.2"],
     story_stop_resume),
    ("refusals", ["--card", CARD, "--swipe-delay", "60"], story_refusals),
    ("another port's server and page", ["--card", CARD], story_other_port),
    ("usable at 320 px", ["--card", CARD], story_narrow),
]


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    program, shots = sys.argv[1], sys.argv[2]
    chosen = sys.argv[3:]
    if webdriver is None:
        print("SKIPPED: no Selenium for %s (install python3-selenium)" % sys.executable)
        return SKIPPED
    chromium, driver = browser_programs()
    if not chromium or not driver:
        print("SKIPPED: no %s (install chromium and chromium-driver, or set TQ_CHROMIUM and "
              "TQ_CHROMEDRIVER)" % ("Chromium" if not chromium else "chromedriver"))
        return SKIPPED
    os.makedirs(shots, exist_ok=True)
    passed, failed = 0, 0
    with tempfile.TemporaryDirectory() as folder:
        browser = start_browser(chromium, driver, folder)
        try:
            for name, args, story in STORIES:
                if chosen and name not in chosen:
                    continue
                station = Station(program, args, folder)
                started = time.monotonic()
                try:
                    browser.execute_cdp_cmd("Network.clearBrowserCookies", {})
                    story(browser, station, shots)
                    ok = True
                except Exception:  # one story's failure is reported, the others still run
                    ok = False
                    traceback.print_exc()
                    shoot(browser, shots, "failed-" + re.sub(r"\W+", "-", name))
                status = station.stop()
                errors = station.process.stderr.read().decode()
                if status != 143:
                    ok = False
                    print("msf-station exited %s on SIGTERM, not 143" % status)
                if ok:
                    passed += 1
                    print("PASS %s (%.1f s)" % (name, time.monotonic() - started))
                else:
                    failed += 1
                    print("FAIL %s\nmsf-station said:\n%s" % (name, errors))
        finally:
            browser.quit()
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
