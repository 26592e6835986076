// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The station's page: reads, writes and batches through the JSON API. Card data is kept in
// this script's memory only; the page shows it masked (all but the last 4 characters of each
// track) until Show, and forgets it at the next action.
"use strict";

const $ = (id) => document.getElementById(id);
const TRACK_CHARACTERS = /^[0-9:;<=>]*$/;
const CAPACITY = { 2: 37, 3: 104 };
const shown = { clear: null, revealed: false }; // the last read's tracks, in memory only
let device = null;
let busy = false;
let batch = null; // { id, events, total }

// The session's secret: given once in the address's fragment after the token's exchange, kept
// in this tab's sessionStorage (which no other origin reads) and sent in a header on every
// call. The fragment leaves the address at once.
const SESSION_KEY = "tq4715-session";
const SESSION_HEADER = "X-Tq4715-Session";
function takeSession() {
  const given = /^#session=([0-9a-f]{32})$/.exec(location.hash);
  if (given) {
    sessionStorage.setItem(SESSION_KEY, given[1]);
    history.replaceState(null, "", location.pathname);
  }
  return sessionStorage.getItem(SESSION_KEY) || "";
}
const session = takeSession();

function announce(text) { $("announce").textContent = text; }

async function api(path, body, type = "application/json") {
  const init = { method: body === undefined ? "GET" : "POST", headers: { [SESSION_HEADER]: session } };
  if (body !== undefined) {
    init.headers["Content-Type"] = type;
    init.body = type === "application/json" ? JSON.stringify(body) : body;
  }
  const response = await fetch(path, init);
  let object = {};
  try { object = await response.json(); } catch { object = { error: response.statusText }; }
  return { status: response.status, object };
}

function refusal(result) {
  if (result.status === 409) return "The device is busy (" + result.object.running + "): wait for it, or cancel.";
  if (result.status === 401) return "This page's session has ended: press Enter in msf-station's terminal for a fresh address, and open it.";
  return result.object.error || "refused (" + result.status + ")";
}

async function refreshDevice() {
  const result = await api("/api/device");
  if (result.status !== 200) { announce(refusal(result)); return; }
  device = result.object;
  $("device-port").textContent = device.port;
  $("device-module").textContent = device.module + " (" + device.kind + ")";
  $("device-state").textContent = device.state;
  $("device-last").textContent = device.last || "none yet";
}

function setBusy(on) {
  busy = on;
  for (const id of ["read-button", "write-button"]) $(id).disabled = on;
  $("cancel-button").disabled = !on;
  $("batch-start").disabled = on || !$("batch-start").dataset.ready;
}

// The swipe prompt, counting down to the transaction's deadline while it waits.
function promptSwipe(words) {
  const swipe = $("swipe");
  const end = Date.now() + (device ? device.deadline : 30) * 1000;
  swipe.hidden = false;
  announce("Swipe now: " + words);
  const tick = () => {
    const left = Math.max(0, Math.ceil((end - Date.now()) / 1000));
    swipe.textContent = "Swipe now: " + words + " (" + left + " s left)";
  };
  tick();
  const timer = setInterval(tick, 500);
  return () => { clearInterval(timer); swipe.hidden = true; };
}

function masked(text) {
  const keep = Math.min(4, text.length);
  return "•".repeat(text.length - keep) + text.slice(text.length - keep);
}

function luhnValid(digits) {
  let sum = 0;
  for (let i = 0; i < digits.length; i++) {
    let d = Number(digits[digits.length - 1 - i]);
    if (i % 2 === 1) { d *= 2; if (d > 9) d -= 9; }
    sum += d;
  }
  return digits.length > 0 && sum % 10 === 0;
}

// ISO 7813 track 2: ;PAN=YYMM SSS discretionary (the sentinel may be absent).
function decodeTrackTwo(text) {
  const match = /^;?([0-9]{1,19})=([0-9]{4})([0-9]{3})?/.exec(text);
  if (!match) return null;
  return { pan: match[1], expiry: match[2].slice(2) + "/" + match[2].slice(0, 2), service: match[3] || "none" };
}

function addFact(list, term, value) {
  const dt = document.createElement("dt");
  const dd = document.createElement("dd");
  dt.textContent = term;
  dd.textContent = value;
  list.append(dt, dd);
}

// Forgets the last read: the next action leaves no card data on the page.
function forgetResult() {
  shown.clear = null;
  shown.revealed = false;
  $("read-result").hidden = true;
  $("read-tracks").replaceChildren();
  $("read-decode").replaceChildren();
}

function showResult() {
  const tracks = $("read-tracks");
  const decode = $("read-decode");
  tracks.replaceChildren();
  decode.replaceChildren();
  const view = shown.revealed ? (t) => t : masked;
  for (const [number, text] of shown.clear) {
    addFact(tracks, "Track " + number, view(text) + " (" + text.length + " characters)");
  }
  const two = shown.clear.find(([number]) => number === 2);
  const card = two && decodeTrackTwo(two[1]);
  if (card) {
    addFact(decode, "Card number", view(card.pan) + (luhnValid(card.pan) ? " (Luhn check passes)" : " (Luhn check fails)"));
    addFact(decode, "Expiry", shown.revealed ? card.expiry : "••/••");
    addFact(decode, "Service code", shown.revealed ? card.service : "•••");
  }
  $("read-show").textContent = shown.revealed ? "Hide" : "Show";
  $("read-show").setAttribute("aria-pressed", String(shown.revealed));
  $("read-result").hidden = false;
}

function tracksOf(track, data) {
  if (track === 23) {
    const bar = data.indexOf("|");
    return [[2, bar < 0 ? data : data.slice(0, bar)], [3, bar < 0 ? "" : data.slice(bar + 1)]];
  }
  return [[track, data]];
}

async function readCard() {
  forgetResult();
  setBusy(true);
  const track = Number($("read-track").value);
  const done = promptSwipe("a card to read");
  const result = await api("/api/read", { track });
  done();
  setBusy(false);
  if (result.status !== 200) { announce(refusal(result)); await refreshDevice(); return; }
  const read = result.object;
  $("read-outcome").textContent = read.message;
  if (read.code >= 0) {
    shown.clear = tracksOf(track, read.data);
    showResult();
    announce("Read: " + read.message);
  } else {
    $("read-result").hidden = false;
    announce("Read failed: " + read.message);
  }
  await refreshDevice();
}

function checkTrack(number) {
  const field = $(number === 2 ? "write-two" : "write-three");
  const check = $(number === 2 ? "write-two-check" : "write-three-check");
  const count = $(number === 2 ? "write-two-count" : "write-three-count");
  const text = field.value;
  count.textContent = text.length + "/" + CAPACITY[number];
  let fault = "";
  if (!TRACK_CHARACTERS.test(text)) fault = "Only the characters 0-9 : ; < = > are allowed.";
  else if (text.length > CAPACITY[number]) fault = "At most " + CAPACITY[number] + " characters.";
  check.textContent = fault;
  field.setAttribute("aria-invalid", String(fault !== ""));
  return fault === "";
}

async function writeCard(event) {
  event.preventDefault();
  forgetResult();
  const two = $("write-two").value;
  const three = $("write-three").value;
  if (!checkTrack(2) || !checkTrack(3)) { announce("Mend the tracks first."); return; }
  if (two === "" && three === "") { announce("Give track 2, track 3 or both."); return; }
  const track = two !== "" && three !== "" ? 23 : two !== "" ? 2 : 3;
  const text = track === 23 ? two + "|" + three : track === 2 ? two : three;
  const request = { track, text, verify: $("write-verify").checked, retries: Number($("write-retries").value) };
  setBusy(true);
  const done = promptSwipe("a card to write");
  const result = await api("/api/write", request);
  done();
  setBusy(false);
  if (result.status !== 200) { announce(refusal(result)); $("write-outcome").textContent = refusal(result); return; }
  const written = result.object;
  let words = written.message;
  if (written.code >= 0 && written.verify !== "not checked") {
    words += written.verify === "verified" ? "; verified" : "; verify " + written.verify + ": " + (written.difference || "");
  }
  words += " (" + written.attempts + (written.attempts === 1 ? " attempt)" : " attempts)");
  $("write-outcome").textContent = words;
  announce("Write: " + words);
  await refreshDevice();
}

function batchQuery() {
  return "track=" + $("batch-track").value + "&verify=" + $("batch-verify").checked + "&retries=" + Number($("batch-retries").value);
}

async function checkFile() {
  forgetResult();
  const file = $("batch-file").files[0];
  $("batch-bad").replaceChildren();
  $("batch-start").dataset.ready = "";
  $("batch-start").disabled = true;
  if (!file) return;
  const result = await api("/api/batch?check=true&" + batchQuery(), await file.arrayBuffer(), "application/octet-stream");
  if (result.status === 422) {
    $("batch-check").textContent = file.name + ": " + result.object.error;
    for (const bad of result.object.lines) {
      const item = document.createElement("li");
      item.textContent = (bad.line > 0 ? "Line " + bad.line + ": " : "") + bad.reason;
      $("batch-bad").append(item);
    }
    const more = result.object.more || 0;
    if (more > 0) {
      const item = document.createElement("li");
      item.textContent = "and " + more + " more bad lines";
      $("batch-bad").append(item);
    }
    announce(file.name + " has " + (result.object.lines.length + more) + " bad lines.");
    return;
  }
  if (result.status !== 200) { $("batch-check").textContent = file.name + ": " + refusal(result); announce(refusal(result)); return; }
  const check = result.object;
  const resume = check.done > 0;
  $("batch-check").textContent = file.name + ": " + check.cards + " cards" + (resume ? ", " + check.done + " done in an earlier run" : "") + ".";
  $("batch-start").textContent = resume ? "Resume" : "Start";
  $("batch-start").dataset.ready = "yes";
  $("batch-start").disabled = busy;
  batch = { id: check.batch, total: check.cards, events: [] };
  announce($("batch-check").textContent + " Ready to " + (resume ? "resume." : "start."));
}

function addRow(card) {
  const row = document.createElement("tr");
  for (const value of [String(card.line), card.outcome, card.reason || ""]) {
    const cell = document.createElement("td");
    cell.textContent = value;
    row.append(cell);
  }
  row.className = card.outcome;
  $("batch-rows").append(row);
}

// A batch's events through fetch with the session's header (an EventSource sends none), each
// event's object to onEvent until it answers false; a stream that drops is opened again after
// the last event it told (Last-Event-ID).
async function readEvents(path, onEvent) {
  let last = null;
  for (let failures = 0; failures < 30;) {
    const headers = { [SESSION_HEADER]: session };
    if (last !== null) headers["Last-Event-ID"] = last;
    let reader;
    try {
      const response = await fetch(path, { headers });
      if (response.status !== 200) {
        let object = {};
        try { object = await response.json(); } catch { object = { error: response.statusText }; }
        announce(refusal({ status: response.status, object }));
        return;
      }
      reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
    } catch { failures++; await new Promise((done) => setTimeout(done, 1000)); continue; }
    let text = "";
    try {
      for (;;) {
        const { value, done } = await reader.read();
        if (done) return; // the batch's stream has ended
        text += value;
        for (let end = text.indexOf("\n\n"); end >= 0; end = text.indexOf("\n\n")) {
          const fields = text.slice(0, end).split("\n");
          text = text.slice(end + 2);
          const id = fields.find((line) => line.startsWith("id: "));
          const data = fields.find((line) => line.startsWith("data: "));
          if (data === undefined) continue; // a heartbeat
          if (id !== undefined) last = id.slice(4);
          if (onEvent(JSON.parse(data.slice(6))) === false) { reader.cancel(); return; }
        }
      }
    } catch { failures++; }
  }
}

function onBatchEvent(event) {
  batch.events.push(event);
  if (event.summary) {
    const s = event.summary;
    const words = s.verified + " verified, " + s.written + " written, " + s.failed + " failed, " + s.skipped + " skipped (done before)";
    $("batch-summary").textContent = "Done: " + words + ".";
    $("swipe").hidden = true;
    $("batch-stop").disabled = true;
    $("batch-download").disabled = false;
    setBusy(false);
    announce("Batch done: " + words + ".");
    refreshDevice();
    return false;
  }
  if (event.error) { announce("Batch: " + event.error); return true; }
  addRow(event);
  refreshDevice();
  const cards = batch.events.filter((e) => e.line !== undefined).length;
  $("batch-progress").value = cards;
  if (event.outcome === "failed") announce("Card " + event.card + " (line " + event.line + ") failed: " + event.reason);
  if (cards < batch.total) {
    $("swipe").hidden = false;
    $("swipe").textContent = "Swipe card " + (cards + 1) + " of " + batch.total;
  }
  return true;
}

async function startBatch() {
  const file = $("batch-file").files[0];
  if (!file || !batch) return;
  forgetResult();
  // The last run's rows and summary go at once, before the device answers.
  batch.events = [];
  $("batch-rows").replaceChildren();
  $("batch-summary").textContent = "";
  const result = await api("/api/batch?" + batchQuery(), await file.arrayBuffer(), "application/octet-stream");
  if (result.status !== 200) { announce(refusal(result)); return; }
  $("batch-progress").max = batch.total;
  $("batch-progress").value = 0;
  $("batch-download").disabled = true;
  $("batch-stop").disabled = false;
  setBusy(true);
  $("cancel-button").disabled = true;
  announce("Batch started: swipe card 1 of " + batch.total + ".");
  readEvents("/api/batch/" + result.object.batch + "/events", onBatchEvent);
}

async function stopBatch() {
  if (!batch) return;
  $("batch-stop").disabled = true;
  await api("/api/batch/" + batch.id + "/stop", {});
  announce("Stopping after the card in hand.");
}

function downloadResults() {
  const lines = batch.events.map((e) => JSON.stringify(e)).join("\n") + "\n";
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob([lines], { type: "application/x-ndjson" }));
  link.download = "batch-" + batch.id + ".jsonl";
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

function start() {
  $("read-button").addEventListener("click", readCard);
  $("cancel-button").addEventListener("click", () => api("/api/cancel", {}));
  $("read-show").addEventListener("click", () => { shown.revealed = !shown.revealed; showResult(); });
  $("write-form").addEventListener("submit", writeCard);
  $("write-two").addEventListener("input", () => checkTrack(2));
  $("write-three").addEventListener("input", () => checkTrack(3));
  $("batch-file").addEventListener("change", checkFile);
  for (const id of ["batch-track", "batch-verify", "batch-retries"]) $(id).addEventListener("change", checkFile);
  $("batch-start").addEventListener("click", startBatch);
  $("batch-stop").addEventListener("click", stopBatch);
  $("batch-download").addEventListener("click", downloadResults);
  refreshDevice();
}

start();
