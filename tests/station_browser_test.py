#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
"""msf-station's page in a real browser: headless Chromium, driven through chromedriver by
Selenium, against msf-station --emulate (or, for a device unplugged and back, an
msf-emulator of its own behind a link). One fixture starts a station for each story with the
story's emulated device; each row of STORIES is one thing a person does at the station, its
end checked in the page's visible words. A story fails on any uncaught script error.

  station_browser_test.py MSF-STATION SCREENSHOT-FOLDER [STORY...]

Under Wine (TQ_STATION_WINE, the launcher, with MSF-STATION an installed msf-station.exe), each
story's emulated device is the Linux build's msf-emulator (TQ_LINUX_EMULATOR) with the row's
options, on COM7 mapped to it in $WINEPREFIX/dosdevices, and the station's folder is
TQ_STATION_FOLDER (its %LOCALAPPDATA%\tq4715\station); it is stopped by Ctrl-C (130).

Exits 77 (skipped) with the reason when Chromium, chromedriver or Selenium is missing.
Chromium is found on PATH or in TQ_CHROMIUM; chromedriver on PATH or in TQ_CHROMEDRIVER.
"""
import fcntl
import http.server
import json
import os
import re
import select
import shutil
import signal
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
GONE = 3  # the page says the station is gone within this many seconds
FOCUS = 2  # the focus comes back to a task's control within this many seconds of its end
WIDE, NARROW = 1280, 360
WINE = os.environ.get("TQ_STATION_WINE", "")
STOPPED = 130 if WINE else 143  # the exit status of stop(): Ctrl-C under Wine, else SIGTERM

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
                 "--disable-sync", "--window-size=%d,1000" % WIDE,
                 "--user-data-dir=" + os.path.join(folder, "profile"),
                 # A name of another site that resolves to the loopback, as a rebinding DNS
                 # server would make it: the station must refuse it by its Host header.
                 "--host-resolver-rules=MAP rebind.test 127.0.0.1"):
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium will not start as root without it
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(driver), options=options)


def script_errors(browser):
    """The uncaught script errors the console has had since the last call."""
    return [entry["message"] for entry in browser.get_log("browser")
            if entry.get("source") == "javascript" or "Uncaught" in entry["message"]]


class Emulator:
    """An msf-emulator of its own behind a link, for a device that is unplugged and back."""

    def __init__(self, program, args, link):
        self.program, self.args, self.link = program, args, link
        self.process = None
        self.plug()

    def plug(self):
        self.process = subprocess.Popen([self.program, "--link", self.link, *self.args],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        ready, _, _ = select.select([self.process.stdout], [], [], SHORT)
        assert ready and self.process.stdout.readline(), "msf-emulator did not start"

    def unplug(self):
        # The link goes first, as a device's node goes with it: left on the dead terminal, it
        # would name the next pseudo-terminal any program makes, which takes the freed number.
        if os.path.lexists(self.link):
            os.remove(self.link)
        self.process.kill()
        self.process.wait()


class Station:
    """One msf-station, --emulate unless a port is given, its address, token and private
    state folder. A story that ends the station itself sets ended."""

    def __init__(self, program, args, folder, state=None):
        self.state = state or tempfile.mkdtemp(dir=folder)
        self.ended = False
        self.emulator = None
        environment = dict(os.environ, XDG_STATE_HOME=self.state)
        command = [program, "--emulate", *args]
        if args == ["--none"]:  # neither --port nor --emulate, and no port of its own
            command = [program]
        if WINE:  # the installed msf-station.exe, on COM7 mapped to msf-emulator
            device = args[1:] if args and args[0] in ("--external", "--pick") else list(args)
            link = os.path.join(self.state, "reader")
            self.emulator = Emulator(os.environ["TQ_LINUX_EMULATOR"], device, link)
            com = os.path.join(os.environ["WINEPREFIX"], "dosdevices", "com7")
            if os.path.lexists(com):
                os.remove(com)
            os.symlink(link, com)
            command = [WINE, program, "--port", "COM7"]
        if args and args[0] in ("--external", "--pick"):  # its own msf-emulator, on a link
            link = os.path.join(self.state, "reader")
            self.emulator = Emulator(os.path.join(os.path.dirname(program), "msf-emulator"),
                                     args[1:], link)
            command = [program, "--port", link]
            if args[0] == "--pick":  # neither --port nor --emulate: the page picks
                command = [program]
                environment["TQ4715_STATION_PORTS"] = link
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stdin=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=environment)
        self.address = self.next_address()
        match = re.fullmatch(r"(http://127\.0\.0\.1:(\d+))/\?token=[0-9a-f]{32}", self.address)
        self.base, self.port = match.group(1), int(match.group(2))
        self.secret = None

    def next_address(self):
        ready, _, _ = select.select([self.process.stdout], [], [], SHORT)
        line = self.process.stdout.readline().decode().replace("\r\n", "\n") if ready else ""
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
        folder = os.environ.get("TQ_STATION_FOLDER") or os.path.join(self.state, "tq4715", "station")
        path = os.path.join(folder, batch + ".journal")
        with open(path, encoding="utf-8") as file:
            return [json.loads(line) for line in file][1:]

    def stop(self):
        """SIGTERM (Ctrl-C under Wine): the station gives the port back and exits 128 + N."""
        if WINE:
            self.process.send_signal(signal.SIGINT)
        else:
            self.process.terminate()
        try:
            return self.process.wait(SHORT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None
        finally:
            if self.emulator:
                self.emulator.unplug()

    def end(self, kill=False):
        """The station goes away under the page, as a crash or a closed terminal does."""
        self.ended = True
        if kill:
            self.process.kill()
            self.process.wait()
        else:
            self.stop()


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


def open_page(browser, station, address=None, state="ready"):
    """Opens an address, the station's first unless told: the page's session is in the tab's
    sessionStorage, and neither the token nor the secret stays in the address."""
    browser.get(address or station.address)
    wait_for(browser, lambda: text(browser, "device-state") == state, "the device's state")
    assert browser.current_url == station.base + "/", browser.current_url
    secret = browser.execute_script("return sessionStorage.getItem('tq4715-session')")
    assert secret and re.fullmatch(r"[0-9a-f]{32}", secret), secret
    assert not browser.get_cookies(), "the station set a cookie: %s" % browser.get_cookies()


def read_card(browser, verdict="Card read"):
    browser.find_element(By.ID, "read-button").click()
    wait_for(browser, lambda: verdict in text(browser, "read-outcome"), "the read's verdict")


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


def said(browser):
    """What the live region says now: it is for screen readers, and so not drawn."""
    return browser.find_element(By.ID, "announce").get_attribute("textContent")


def summary(browser):
    return text(browser, "batch-summary")


def batch_under_way(browser, station, count, done):
    """The page opened, a file of `count` cards chosen and started, `done` of them done: the
    card file's path."""
    open_page(browser, station)
    cards = write_file(station.state, "cards.txt", batch_cards(count))
    choose_file(browser, cards, "%d cards" % count)
    browser.find_element(By.ID, "batch-start").click()
    wait_for(browser, lambda: len(batch_rows(browser)) >= done, "%d cards done" % done, BATCH)
    return cards


def run_batch(browser, ending="Done"):
    browser.find_element(By.ID, "batch-start").click()  # clears the last run's summary at once
    wait_for(browser, lambda: ending in summary(browser), "the summary", BATCH)


def batch_rows(browser):
    """The table's rows as shown, read at once: the page redraws them as cards come."""
    return browser.execute_script(
        "return [...document.querySelectorAll('#batch-rows tr')]"
        ".map(row => [...row.cells].map(cell => cell.innerText))")


def batch_id(browser):
    return browser.execute_script(
        "return import('/batch.js').then(m => m.current().id)")


def verified_once(station, batch, count):
    verified = [event["line"] for event in station.journal(batch) if event["outcome"] == "verified"]
    assert sorted(verified) == list(range(1, count + 1)), "verified lines: %s" % verified


def write_card(browser, two, three, retries=None):
    browser.find_element(By.ID, "write-two").send_keys(two)
    browser.find_element(By.ID, "write-three").send_keys(three)
    if retries is not None:
        field = browser.find_element(By.ID, "write-retries")
        field.clear()
        field.send_keys(str(retries))
    browser.find_element(By.ID, "write-button").click()


def assert_stopped(browser, total, error="", resume=True):
    """A batch that ended early: named so, what is not done, and Resume offered at once."""
    said = summary(browser)
    match = re.search(r"Stopped: (\d+) of %d done, (\d+) not done yet" % total, said)
    assert match, said
    assert int(match.group(1)) + int(match.group(2)) == total, said
    assert "Done" not in said.split("Stopped")[0], said
    if error:
        assert error in said, said
    if resume and int(match.group(1)) > 0:
        wait_for(browser, lambda: browser.find_element(By.ID, "batch-start").text == "Resume",
                 "Resume offered")
    return int(match.group(1))


def assert_station_gone(browser, since, controls):
    wait_for(browser, lambda: "The station is not answering" in text(browser, "banner"),
             "the page to say the station is gone")
    took = time.monotonic() - since
    assert took <= GONE, "the page took %.1f s to say the station is gone" % took
    assert browser.find_element(By.ID, "prompt").get_attribute("hidden"), "the prompt stays"
    for control in controls:
        assert browser.find_element(By.ID, control).is_enabled(), control + " is not given back"


def focus_shown(browser, expected):
    """The focus comes to the expected control within a moment (a task's end asks the station
    for the device's state first), and is shown."""
    def focused():
        return browser.switch_to.active_element.get_attribute("id") == expected
    try:
        WebDriverWait(browser, FOCUS, poll_frequency=0.05).until(lambda _: focused())
    except Exception as error:
        active = browser.switch_to.active_element
        raise AssertionError("focus on %r, not %s" % (
            active.get_attribute("id") or active.tag_name, expected)) from error
    outline = browser.execute_script("return getComputedStyle(document.activeElement).outlineStyle")
    assert outline not in ("", "none"), "the focus on %s is not visible" % expected


def press(browser, *keys):
    ActionChains(browser).send_keys(*keys).perform()


def tab_to(browser, target, most=60):
    for _ in range(most):
        if browser.switch_to.active_element.get_attribute("id") == target:
            return
        press(browser, Keys.TAB)
    raise AssertionError("Tab never reached " + target)


# The stories. Each takes the browser, its station and the screenshot folder.

def story_read(browser, station, shots):
    open_page(browser, station)
    # Device, Read and Write share the first row at full width, with no empty column beside.
    gap = browser.execute_script(
        "const main = document.querySelector('main').getBoundingClientRect();"
        "const write = document.querySelector('main > section:nth-of-type(3)').getBoundingClientRect();"
        "return main.right - write.right;")
    assert gap < 40, "an empty column of %d px at %d px wide" % (gap, WIDE)
    browser.find_element(By.CSS_SELECTOR, "#help summary").click()
    helped = text(browser, "help-text")
    for topic in ("What the tracks hold", "What verify does", "Stop and Resume", "Where the results are kept"):
        assert topic in helped, helped
    browser.find_element(By.CSS_SELECTOR, "#help summary").click()
    shoot(browser, shots, "station")
    read_card(browser)
    tracks = text(browser, "read-tracks")
    assert "(33 characters)" in tracks and "(31 characters)" in tracks, tracks
    assert CARD_TWO[-4:] in tracks and CARD_THREE[-4:] in tracks, tracks
    decode = text(browser, "read-decode")
    assert "the check digit is right" in decode and "1111" in decode, decode
    shoot(browser, shots, "read", "read")


def story_session(browser, station, shots):
    """The session the token's redirect gives in the fragment is kept for this tab, leaves the
    address, and goes with every request of the page."""
    open_page(browser, station)
    secret = browser.execute_script("const s = sessionStorage.getItem('tq4715-session');"
                                    " sessionStorage.clear(); return s;")
    browser.get("about:blank")  # a load of its own, not a move within the page
    browser.get(station.base + "/#session=" + secret)
    wait_for(browser, lambda: text(browser, "device-state") == "ready", "the page")
    assert browser.execute_script("return location.hash") == "", browser.current_url
    assert browser.execute_script("return sessionStorage.getItem('tq4715-session')") == secret
    browser.execute_script(
        "const real = window.fetch; window.tqSent = [];"
        "window.fetch = (url, init) => { window.tqSent.push([String(url),"
        " (init && init.headers || {})['X-Tq4715-Session'] || null]); return real(url, init); };")
    read_card(browser)
    sent = browser.execute_script("return window.tqSent")
    assert sent and all(given == secret for _, given in sent), sent
    assert any(url.endswith("/api/read") for url, _ in sent), sent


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
    wait_for(browser, lambda: "Only the digits" in text(browser, "write-two-check"),
             "the live check of the character set")
    field.clear()
    assert browser.find_element(By.ID, "write-verify").is_selected(), "verify is on by default"
    write_card(browser, two, three)
    assert text(browser, "write-two-count") == "%d of 37 characters" % len(two)
    wait_for(browser, lambda: "Card good" in text(browser, "write-outcome"), "the write's verdict")
    assert text(browser, "write-outcome").startswith("\u2714 Card good"), text(browser, "write-outcome")
    assert two not in browser.page_source.replace('value="%s"' % two, ""), "data in the outcome"
    shoot(browser, shots, "write", "write")
    status, read = station.api("/api/read", b'{"track":23}', {"Content-Type": "application/json"})
    assert status == 200 and read["data"] == two + "|" + three, read


def story_failed_verify(browser, station, shots):
    """A write whose read-back fails is not good, first and everywhere."""
    open_page(browser, station)
    write_card(browser, "6011000990139424=3001", "98765", retries=2)
    wait_for(browser, lambda: text(browser, "write-outcome") != "" and
             browser.find_element(By.ID, "write-button").is_enabled(), "the write's verdict")
    outcome = text(browser, "write-outcome")
    assert outcome.startswith("\u2716 Not good: track 3 could not be read back"), outcome
    assert "ok" not in outcome.splitlines()[0], outcome
    assert "3 attempts" in outcome, outcome
    wait_for(browser, lambda: "Not good: track 3 could not be read back" in text(browser, "device-last"),
             "the Device box's verdict")
    assert said(browser).startswith("Not good"), said(browser)
    colour = browser.execute_script(
        "return getComputedStyle(document.querySelector('#write-outcome strong')).color")
    assert colour != "rgb(27, 27, 27)", "a failed verify in the colour of a success"
    shoot(browser, shots, "write-not-good", "write")


def story_station_gone(browser, station, shots):
    """The station goes while the page waits on it: said within 3 s, the controls back."""
    open_page(browser, station)
    browser.find_element(By.ID, "read-button").click()
    wait_for(browser, lambda: "Swipe a card to read it" in text(browser, "prompt"), "the swipe prompt")
    since = time.monotonic()
    station.end(kill=True)
    assert_station_gone(browser, since, ["read-button", "write-button"])
    assert "Nothing read" in text(browser, "read-outcome"), text(browser, "read-outcome")
    assert not browser.find_element(By.ID, "read-show").is_displayed(), "Show with nothing read"
    shoot(browser, shots, "station-gone")
    # A write pressed now is told the same at once.
    write_card(browser, "1234", "")
    wait_for(browser, lambda: "not answering" in text(browser, "write-outcome"), "the write's refusal")


def story_station_gone_batch(browser, station, shots):
    batch_under_way(browser, station, 20, 2)
    since = time.monotonic()
    station.end()
    assert_station_gone(browser, since, ["read-button", "batch-file"])
    assert_stopped(browser, 20, "The station is not answering", resume=False)
    assert not browser.find_element(By.ID, "batch-stop").is_enabled(), "Stop stays on"


def story_file_changed(browser, station, shots):
    """Another file chosen while a batch runs changes nothing of the batch."""
    cards = batch_under_way(browser, station, 10, 1)
    other = write_file(station.state, "other.txt", batch_cards(25)[20:])  # 5 cards
    for control in ("batch-file", "batch-track", "batch-verify", "batch-retries"):
        assert not browser.find_element(By.ID, control).is_enabled(), control + " is not locked"
    # Past the lock, as a script or an old browser might: the running batch stays its own.
    with open(other, encoding="utf-8") as file:
        browser.execute_script(
            "const field = document.getElementById('batch-file');"
            "const chosen = new DataTransfer();"
            "chosen.items.add(new File([arguments[0]], 'other.txt'));"
            "field.files = chosen.files;"
            "field.dispatchEvent(new Event('change'));", file.read())
    wait_for(browser, lambda: "5 cards" in text(browser, "batch-check"), "the other file's check")
    wait_for(browser, lambda: "Done" in summary(browser), "the summary", BATCH)
    assert "all 10 cards good" in summary(browser), summary(browser)
    rows = batch_rows(browser)
    assert len(rows) == 10 and rows[-1][0] == "10 of 10", rows
    assert text(browser, "batch-count") == "10 of 10", text(browser, "batch-count")


# The page's fetch, wrapped: the first event stream breaks after its third chunk, as a
# dropped connection does, and each stream's Last-Event-ID is noted.
DROP_FIRST_STREAM = """
const real = window.fetch;
window.tqStreams = [];
window.fetch = async (url, init) => {
  const response = await real(url, init);
  if (!String(url).endsWith('/events')) return response;
  window.tqStreams.push((init && init.headers && init.headers['Last-Event-ID']) || null);
  if (window.tqStreams.length > 1) return response;
  const reader = response.body.getReader();
  let chunks = 0;
  const body = new ReadableStream({ async pull(into) {
    const { value, done } = await reader.read();
    if (done) { into.close(); return; }
    into.enqueue(value);
    if (++chunks === 3) { reader.cancel(); into.error(new TypeError('network error')); }
  } });
  return new Response(body, { status: response.status, headers: response.headers });
};
"""


def story_dropped_stream(browser, station, shots):
    """The event stream drops mid-batch: the page takes it up again where it was."""
    open_page(browser, station)
    cards = write_file(station.state, "cards.txt", batch_cards(8))
    choose_file(browser, cards, "8 cards")
    browser.execute_script(DROP_FIRST_STREAM)
    run_batch(browser)
    streams = browser.execute_script("return window.tqStreams")
    assert len(streams) == 2 and streams[0] is None and streams[1] is not None, streams
    rows = batch_rows(browser)
    assert [row[0] for row in rows] == ["%d of 8" % n for n in range(1, 9)], rows
    assert "Done: all 8 cards good" in summary(browser), summary(browser)


def story_second_tab(browser, station, shots):
    """A tab opened during a batch follows it, and its Stop stops it for both."""
    batch_under_way(browser, station, 8, 1)
    first = browser.current_window_handle
    browser.switch_to.new_window("tab")
    browser.get(station.fresh())
    wait_for(browser, lambda: text(browser, "device-state").startswith("batch, card"), "the batch's state")
    wait_for(browser, lambda: len(batch_rows(browser)) >= 2, "the batch's rows", BATCH)
    assert batch_rows(browser)[0][0] == "1 of 8", batch_rows(browser)
    wait_for(browser, lambda: re.search(r"Card \d of 8", text(browser, "prompt")), "the batch's prompt")
    browser.find_element(By.ID, "batch-stop").click()
    wait_for(browser, lambda: "Stopped" in summary(browser), "the stop", BATCH)
    done = assert_stopped(browser, 8, resume=False)
    browser.close()
    browser.switch_to.window(first)
    wait_for(browser, lambda: "Stopped" in summary(browser), "the stop in the first tab", BATCH)
    assert assert_stopped(browser, 8) == done


def story_batch(browser, station, shots):
    open_page(browser, station)
    bad = write_file(station.state, "bad.txt", ["123|456", "12x|45", "# a comment", "1|2|3"])
    choose_file(browser, bad, "not a card")
    lines = text(browser, "batch-bad")
    assert lines.splitlines()[0].startswith("Line 2: This line has a character"), lines
    assert "Line 4: This line has more than one |" in lines, lines
    shoot(browser, shots, "batch-check", "batch")
    cards = write_file(station.state, "cards.txt", batch_cards(20))
    retries = browser.find_element(By.ID, "batch-retries")
    choose_file(browser, cards, "20 cards")
    retries.clear()
    retries.send_keys("6")
    run_batch(browser)  # the first click after editing Retries starts it
    rows = batch_rows(browser)
    assert len(rows) == 20 and all(row[2].endswith("Card good") for row in rows), rows
    assert [row[0] for row in rows] == ["%d of 20" % n for n in range(1, 21)], rows
    assert "Done: all 20 cards good" in summary(browser), summary(browser)
    assert text(browser, "batch-count") == "20 of 20"
    shoot(browser, shots, "batch-done", "batch")
    batch = batch_id(browser)
    verified_once(station, batch, 20)
    events = station.journal(batch)
    assert not any("data" in event for event in events), "the journal holds card data"
    csv = browser.execute_script("return import('/batch.js').then(m => m.csv())").splitlines()
    assert csv[0] == "line,card,card number,verdict,reason,time", csv[0]
    assert csv[1].startswith("1,1,\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u20220000,Card good,,"), csv[1]
    assert "5000000000000000" not in "\n".join(csv), "the CSV holds a card number"


def story_stop_resume(browser, station, shots):
    cards = batch_under_way(browser, station, 8, 2)
    browser.find_element(By.ID, "batch-stop").click()
    wait_for(browser, lambda: "Stopped" in summary(browser), "the stop", BATCH)
    done = assert_stopped(browser, 8)
    stopped = batch_rows(browser)
    assert all(row[2].endswith("Card good") for row in stopped), "a card cut short by Stop: %s" % stopped
    shoot(browser, shots, "batch-stopped", "batch")
    choose_file(browser, cards, "%d done in an earlier run" % done)
    assert browser.find_element(By.ID, "batch-start").text == "Resume"
    run_batch(browser)
    rows = batch_rows(browser)
    assert [row[2] for row in rows].count("\u2714 Done in an earlier run") == done, rows
    assert "Done: all 8 cards good (%d done in an earlier run)" % done in summary(browser)
    shoot(browser, shots, "batch-resumed", "batch")
    verified_once(station, batch_id(browser), 8)


def story_interrupted(browser, station, shots):
    """Cancel during a batch's swipe cuts the card short: Stopped, and Resume."""
    batch_under_way(browser, station, 6, 1)
    wait_for(browser, lambda: browser.find_element(By.ID, "cancel-button").is_enabled(), "Cancel")
    browser.find_element(By.ID, "cancel-button").click()
    wait_for(browser, lambda: "Stopped" in summary(browser), "the end", BATCH)
    assert_stopped(browser, 6)
    assert any(row[2] == "\u2716 Not good" and row[3].startswith("interrupted by a cancel")
               for row in batch_rows(browser)), batch_rows(browser)


def story_unplugged(browser, station, shots):
    """The device goes mid-batch and comes back: Stopped with the reason, then reads work."""
    cards = batch_under_way(browser, station, 8, 2)
    station.emulator.unplug()
    wait_for(browser, lambda: "Stopped" in summary(browser), "the end", BATCH)
    assert_stopped(browser, 8, "The reader is not connected")
    shoot(browser, shots, "batch-device-gone", "batch")
    read_card(browser, "Nothing read")
    assert "The reader is not connected: check its cable" in text(browser, "read-outcome")
    station.emulator.plug()
    read_card(browser, "Card read")
    choose_file(browser, cards, "done in an earlier run")
    run_batch(browser)
    assert "Done: all 8 cards good" in summary(browser), summary(browser)


def story_prompts(browser, station, shots):
    """The second swipe and each attempt are asked for, with a countdown."""
    open_page(browser, station)
    write_card(browser, "6011000990139424=3001", "98765", retries=2)
    seen = set()
    told = set()
    shot = False
    deadline = time.monotonic() + BATCH
    while not browser.find_element(By.ID, "write-button").is_enabled() or not seen:
        assert time.monotonic() < deadline, "the write never ended"
        prompt = text(browser, "prompt")
        if prompt and "Waiting" not in prompt:
            seen.add(prompt.split(" s left")[0].rstrip("0123456789 "))
            assert re.search(r"\d+ s left", prompt), prompt
            if "check it" in prompt and not shot:
                shoot(browser, shots, "swipe-check", "write")
                shot = True
        told.add(said(browser))
        time.sleep(0.1)
    prompts = "\n".join(seen)
    assert "Swipe a card to write it (attempt 1 of 3)" in prompts, prompts
    assert "Swipe the card again to check it (attempt 1 of 3)" in prompts, prompts
    assert "Swipe the card again to write it (attempt 2 of 3)" in prompts, prompts
    assert any("attempt 2 of 3" in words for words in told), told


def story_unreadable_track(browser, station, shots):
    open_page(browser, station)
    read_card(browser, "Track 3 could not be read")
    tracks = text(browser, "read-tracks")
    assert "Track 3\ncould not be read" in tracks and "x00" not in tracks, tracks
    assert not text(browser, "read-outcome").startswith("ok"), text(browser, "read-outcome")
    shoot(browser, shots, "read-track3", "read")
    host = os.path.join(os.path.dirname(PROGRAM), "msf-host")
    run = subprocess.run([host, "--emulate", "--card", CARD, "--unreadable-track", "3", "read", "23"],
                         capture_output=True, text=True, timeout=SHORT, check=False)
    assert "read 23: Track 3 could not be read" in run.stderr, run.stderr
    assert run.stdout == CARD_TWO + "|\n", run.stdout


def story_keyboard(browser, station, shots):
    """A read, a write and a batch by keyboard alone, the focus always on a visible control."""
    open_page(browser, station)
    browser.find_element(By.TAG_NAME, "body").click()
    tab_to(browser, "read-button")
    press(browser, Keys.ENTER)
    wait_for(browser, lambda: "Swipe a card" in text(browser, "prompt"), "the swipe prompt")
    focus_shown(browser, "cancel-button")
    wait_for(browser, lambda: "Card read" in text(browser, "read-outcome"), "the read", BATCH)
    focus_shown(browser, "read-button")
    tab_to(browser, "write-two")
    press(browser, "1234")
    tab_to(browser, "write-button")
    press(browser, Keys.ENTER)
    focus_shown(browser, "cancel-button")
    wait_for(browser, lambda: "Card good" in text(browser, "write-outcome"), "the write", BATCH)
    focus_shown(browser, "write-button")
    cards = write_file(station.state, "cards.txt", batch_cards(3))
    choose_file(browser, cards, "3 cards")  # the file dialog is the system's own
    tab_to(browser, "batch-start")
    press(browser, Keys.ENTER)
    wait_for(browser, lambda: browser.switch_to.active_element.get_attribute("id") == "batch-stop",
             "the focus on Stop")
    focus_shown(browser, "batch-stop")
    wait_for(browser, lambda: "Done" in summary(browser), "the batch", BATCH)
    focus_shown(browser, "batch-start")


def accessible_names(browser):
    """Each control's role and name in Chromium's accessibility tree."""
    tree = browser.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]
    controls = []
    for node in tree:
        role = node.get("role", {}).get("value", "")
        if node.get("ignored") or role not in ("button", "textbox", "combobox", "checkbox",
                                               "spinbutton", "progressbar", "ListBox"):
            continue
        controls.append((role, node.get("name", {}).get("value", "")))
    return controls


def story_narrow(browser, station, shots):
    """At 360 px wide everything is reachable, by keyboard too, with a unique name for each
    control, and the prompt in view during a batch."""
    open_page(browser, station)
    controls = accessible_names(browser)
    names = [name for _, name in controls]
    assert all(names), "controls without a name: %s" % controls
    duplicates = sorted({name for name in names if names.count(name) > 1})
    assert not duplicates, "controls that share a name: %s" % duplicates
    for role, name in controls:
        assert role != "textbox" or not re.search(r"\d+ of \d+", name), "a counter in a name: " + name
    for expected in ("Batch tracks", "Write retries", "Read tracks", "Batch retries"):
        assert expected in names, "no control named %s: %s" % (expected, names)
    browser.set_window_size(NARROW, 900)
    try:
        width = browser.execute_script("return document.documentElement.scrollWidth")
        inner = browser.execute_script("return document.documentElement.clientWidth")
        assert width <= inner, "the page scrolls sideways at %d px: %d > %d" % (NARROW, width, inner)
        reachable = browser.execute_script(
            "return [...document.querySelectorAll('button, input, select, summary')]"
            ".filter(e => !e.disabled && e.getClientRects().length > 0).map(e => e.id || e.tagName)")
        reached = []
        browser.find_element(By.TAG_NAME, "body").click()
        for _ in range(len(reachable) + 2):
            press(browser, Keys.TAB)
            active = browser.switch_to.active_element
            reached.append(active.get_attribute("id") or active.tag_name.upper())
            if reached[-1] != "BODY":
                outline = browser.execute_script(
                    "return getComputedStyle(document.activeElement).outlineStyle")
                assert outline not in ("", "none"), "the focus on %s is not visible" % reached[-1]
        assert set(reachable) <= set(reached), "not reached by Tab: %s" % (set(reachable) - set(reached))
        shoot(browser, shots, "narrow")
        cards = write_file(station.state, "cards.txt", batch_cards(3))
        choose_file(browser, cards, "3 cards")
        browser.find_element(By.ID, "batch-start").click()
        wait_for(browser, lambda: "Card 1 of 3" in text(browser, "prompt") or
                 "Card 2 of 3" in text(browser, "prompt"), "the batch's prompt")
        top = browser.execute_script("return document.getElementById('prompt').getBoundingClientRect().top")
        assert 0 <= top < 900, "the prompt is out of view at %d px: %s" % (NARROW, top)
        shoot(browser, shots, "narrow-batch")
        wait_for(browser, lambda: "Done" in summary(browser), "the batch", BATCH)
    finally:
        browser.set_window_size(WIDE, 1000)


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
    wait_for(browser, lambda: "press Enter in msf-station's terminal"
             in browser.find_element(By.TAG_NAME, "body").text, "the page's words without a session")
    for path, body, status in (("/api/device", None, 401), ("/api/read", b"{}", 401),
                               ("/main.js", None, 200)):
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
    wait_for(browser, lambda: "Swipe a card to read it" in text(browser, "prompt"), "the swipe prompt")
    second = browser.execute_async_script(
        "const done = arguments[0];"
        "fetch('/api/write', {method: 'POST', headers: {'Content-Type': 'application/json',"
        " 'X-Tq4715-Session': sessionStorage.getItem('tq4715-session')},"
        " body: JSON.stringify({track: 2, text: '1234'})})"
        ".then(async r => done([r.status, await r.json()]));")
    assert second[0] == 409 and second[1]["running"] == "reading", second
    shoot(browser, shots, "swipe", "read")
    # The page in a second tab, with an address of its own: it shows the read and its prompt,
    # offers Cancel, and holds Write back until the device is free.
    first = browser.current_window_handle
    browser.switch_to.new_window("tab")
    browser.get(station.fresh())
    wait_for(browser, lambda: text(browser, "device-state") == "reading a card", "the other tab's state")
    wait_for(browser, lambda: "Swipe a card to read it" in text(browser, "prompt"), "the other tab's prompt")
    assert not browser.find_element(By.ID, "write-button").is_enabled(), "Write is offered while busy"
    shoot(browser, shots, "busy", "write")
    browser.find_element(By.ID, "cancel-button").click()
    browser.close()
    browser.switch_to.window(first)
    wait_for(browser, lambda: "Cancelled" in text(browser, "read-outcome"), "the cancelled read")
    focus_shown(browser, "read-button")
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
            wait_for(browser, lambda: text(browser, "device-state") == "ready", "the reloaded page")
        read_card(browser)
        assert "session has ended" not in browser.find_element(By.TAG_NAME, "body").text


def picker_ports(browser):
    """The picker's lines as shown, read at once: the page redraws them every few seconds."""
    return browser.execute_script(
        "return [...document.querySelectorAll('#picker-ports li')].map(item => item.innerText)")


def use_port(browser, path):
    browser.find_element(By.CSS_SELECTOR, "#picker-ports button[aria-label$='%s']" % path).click()


def story_pick_port(browser, station, shots):
    """Started without a device, the page lists the ports: one another program holds is told
    in words and the list stays; once free, it is taken and reads."""
    open_page(browser, station, state="no reader chosen")
    link = station.emulator.link
    wait_for(browser, lambda: any(link in line for line in picker_ports(browser)),
             "the port in the list")
    assert browser.find_element(By.ID, "read-button").get_attribute("disabled"), "read with no reader"
    assert browser.find_element(By.ID, "picker-emulated").is_enabled()
    shoot(browser, shots, "picker")
    browser.set_window_size(NARROW, 1000)
    try:
        shoot(browser, shots, "picker-narrow")
        width = browser.execute_script("return document.documentElement.scrollWidth")
        assert width <= NARROW, "the picker is %d px wide at %d px" % (width, NARROW)
    finally:
        browser.set_window_size(WIDE, 1000)
    with open(link, "rb") as holder:
        fcntl.flock(holder, fcntl.LOCK_EX)  # another program has the port
        use_port(browser, link)
        wait_for(browser, lambda: "in use by another program" in text(browser, "picker-outcome"),
                 "the taken port told")
        assert text(browser, "device-state") == "no reader chosen"
        assert any(link in line for line in picker_ports(browser))
    use_port(browser, link)
    wait_for(browser, lambda: text(browser, "device-state") == "ready", "the port taken")
    assert text(browser, "device-port") == link
    assert "Using " + link in text(browser, "device-reader"), text(browser, "device-reader")
    assert not browser.find_element(By.ID, "picker").is_displayed()
    read_card(browser)
    assert CARD_TWO[-4:] in text(browser, "read-tracks")


def story_pick_emulated(browser, station, shots):
    """"Try without a reader" gives a read; choosing it lets the port go; the choice is the
    next start's, and a settings file that is not the station's is ignored with a word."""
    open_page(browser, station, state="no reader chosen")
    link = station.emulator.link
    wait_for(browser, lambda: any(link in line for line in picker_ports(browser)),
             "the port in the list")
    use_port(browser, link)
    wait_for(browser, lambda: text(browser, "device-port") == link, "the port taken")
    browser.find_element(By.ID, "picker-open").click()
    wait_for(browser, lambda: "(in use now)" in " ".join(picker_ports(browser)), "the port in use")
    browser.find_element(By.ID, "picker-emulated").click()
    wait_for(browser, lambda: text(browser, "device-port").startswith("/dev/pts/"),
             "the emulated reader")
    with open(link, "rb") as other:  # the first port is let go
        fcntl.flock(other, fcntl.LOCK_EX | fcntl.LOCK_NB)
    read_card(browser, "Card read")
    settings = os.path.join(station.state, "tq4715", "station.json")
    assert os.stat(settings).st_mode & 0o777 == 0o600, oct(os.stat(settings).st_mode)
    for content, remembered in ((None, {"emulate": True}), (b"{not json", None)):
        if content:
            with open(settings, "wb") as file:
                file.write(content)
        next_start = Station(PROGRAM, ["--none"], None, station.state)
        try:
            status, reader = next_start.api("/api/reader")
            assert status == 200 and reader["chosen"] == remembered, reader
        finally:
            next_start.stop()
        if content:
            assert "is ignored" in reader["note"], reader
            assert b"is ignored" in next_start.process.stderr.read(), "no word of the bad file"


CARD_ONLY = ["--card", CARD]
BLANK = ["--card", "|"]
STORIES = [
    # name, the emulated device, the story
    ("read a card", CARD_ONLY, story_read),
    ("masking until Show", CARD_ONLY, story_masking),
    ("the session goes with every request", CARD_ONLY, story_session),
    ("write both tracks with verify", CARD_ONLY, story_write),
    ("failed verify", CARD_ONLY + ["--weak-writes", "1", "--seed", "7"], story_failed_verify),
    ("station gone (read, write)", CARD_ONLY + ["--swipe-delay", "60"], story_station_gone),
    ("station gone (batch)", BLANK + ["--swipe-delay", "0.3"], story_station_gone_batch),
    ("file changed mid-batch", BLANK + ["--swipe-delay", "0.2"], story_file_changed),
    ("a 20-card batch with weak writes and retries",
     BLANK + ["--weak-writes", "0.3", "--seed", "7"], story_batch),
    ("stop and resume", BLANK + ["--swipe-delay", "0.2"], story_stop_resume),
    ("a dropped event stream", BLANK + ["--swipe-delay", "0.2"], story_dropped_stream),
    ("a second tab during a batch", BLANK + ["--swipe-delay", "0.3"], story_second_tab),
    ("interruption (Cancel) mid-batch", BLANK + ["--swipe-delay", "1"], story_interrupted),
    ("unplug and replug", ["--external", "--card", "|", "--swipe-delay", "0.2"], story_unplugged),
    ("read-back and retries", BLANK + ["--weak-writes", "1", "--seed", "7", "--swipe-delay", "0.6"],
     story_prompts),
    ("unreadable track 3", CARD_ONLY + ["--unreadable-track", "3"], story_unreadable_track),
    ("keyboard only", CARD_ONLY + ["--swipe-delay", "1"], story_keyboard),
    ("refusals", CARD_ONLY + ["--swipe-delay", "60"], story_refusals),
    ("accessible names, and usable at 360 px", BLANK + ["--swipe-delay", "0.3"], story_narrow),
    ("another port's server and page", CARD_ONLY, story_other_port),
    ("pick the reader on the page, a taken port told", ["--pick", "--card", CARD], story_pick_port),
    ("try without a reader, remembered for the next start", ["--pick"], story_pick_emulated),
]
PROGRAM = ""


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    global PROGRAM  # noqa: PLW0603 (msf-host is found beside it)
    program, shots = sys.argv[1], sys.argv[2]
    PROGRAM = program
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
                    script_errors(browser)  # the last story's are its own
                    story(browser, station, shots)
                    uncaught = script_errors(browser)
                    assert not uncaught, "uncaught script errors: %s" % uncaught
                    ok = True
                except Exception:  # one story's failure is reported, the others still run
                    ok = False
                    traceback.print_exc()
                    shoot(browser, shots, "failed-" + re.sub(r"\W+", "-", name))
                ended = station.ended
                status = station.stop() if not ended else STOPPED
                errors = station.process.stderr.read().decode()
                if status != STOPPED:
                    ok = False
                    print("msf-station exited %s when stopped, not %d" % (status, STOPPED))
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
