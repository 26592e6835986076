// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Batch: a card file checked first, then its run. A run is its own: it keeps the file, the
// settings and the cards it was started with, and the file picker and settings are locked
// until it ends. Its end is named for what it is, "Done" only when every card was tried. The
// table shows a window of the latest rows, so that a batch of 10 000 cards stays smooth.
import { events, request } from "./api.js";
import * as device from "./device.js";
import * as prompts from "./prompts.js";
import { masked } from "./read.js";
import * as words from "./words.js";

const $ = (id) => document.getElementById(id);
// Where the focus goes when this task ends, the first of these that is enabled.
const HOME = ["batch-start", "batch-file", "read-button"];
const WINDOW_ROWS = 100;
const DRAW_MS = 100;
let chosen = null; // the checked file: { name, bytes, text, id, total, done, query }
let run = null; // the running or last run: { id, total, lines, cards, error, why, slowest, close, ended }
let drawing = 0;

function query() {
  return "track=" + $("batch-track").value + "&verify=" + $("batch-verify").checked +
    "&retries=" + Number($("batch-retries").value);
}

function say(element, kind, text, detail = "") {
  prompts.showVerdict($(element), kind, text, detail);
  prompts.announce(text, true);
}

async function check(file) {
  $("batch-bad").replaceChildren();
  $("batch-check").replaceChildren();
  if (!file) { chosen = null; device.state.batchReady = false; device.controls(); return; }
  const bytes = await file.arrayBuffer();
  const settings = query();
  const result = await request("/api/batch?check=true&" + settings, bytes, { type: "application/octet-stream" });
  if (result.status === 422) {
    chosen = null;
    device.state.batchReady = false;
    const more = result.object.more || 0;  // the bad lines beyond those the station lists
    say("batch-check", "bad", words.fileHasBadLines(file.name, result.object.lines.length + more));
    for (const bad of result.object.lines) {
      const item = document.createElement("li");
      item.textContent = (bad.line > 0 ? words.lineWord(bad.line) + ": " : "") + words.lineSentence(bad.reason);
      const detail = document.createElement("span");
      detail.className = "detail";
      detail.textContent = words.details(bad.reason);
      item.append(detail);
      $("batch-bad").append(item);
    }
    if (more > 0) {
      const item = document.createElement("li");
      item.textContent = words.moreBadLines(more);
      $("batch-bad").append(item);
    }
  } else if (result.status !== 200) {
    chosen = null;
    device.state.batchReady = false;
    say("batch-check", "bad", result.status === 0 ? words.STATION_GONE : words.requestRefused(result.status, result.object));
  } else {
    const text = new TextDecoder().decode(bytes);
    chosen = { name: file.name, bytes, text, id: result.object.batch, total: result.object.cards,
               done: result.object.done, query: settings };
    device.state.batchReady = true;
    $("batch-start").textContent = chosen.done > 0 && chosen.done < chosen.total ? words.RESUME : words.START;
    say("batch-check", "info", words.fileReady(file.name, chosen.total, chosen.done));
  }
  device.controls();
}

// The card number of a file's line, masked but for its last 4: never more of it.
function maskedNumber(line) {
  const text = (run.lines[line - 1] || "").split("|")[0];
  const pan = /^;?([0-9]{1,19})=/.exec(text);
  return masked(pan ? pan[1] : text);
}

function verdictOf(card) {
  const kind = card.outcome === "failed" ? "bad" : card.outcome === "written" ? "warn" : "good";
  return [kind, words.OUTCOME[card.outcome] || card.outcome];
}

// A card's reason in plain words where its result code says more than the station's words.
function reasonOf(card) {
  if (!card.reason) return "";
  return card.code < 0 && !/interrupted/.test(card.reason)
    ? words.codeSentence(card.code, card.reason, device.deadline()) : card.reason;
}

function draw() {
  const began = performance.now();
  drawRows();
  run.slowest = Math.max(run.slowest, performance.now() - began);
}

function drawRows() {
  drawing = 0;
  const body = $("batch-rows");
  const first = Math.max(0, run.cards.length - WINDOW_ROWS);
  const rows = [];
  for (const card of run.cards.slice(first)) {
    const row = document.createElement("tr");
    const [kind, verdict] = verdictOf(card);
    row.className = kind;
    const cells = [words.cardOf(card.card, run.total), String(card.line), verdict, reasonOf(card)];
    cells.forEach((value, at) => {
      const cell = document.createElement("td");
      if (at === 2) {
        const icon = document.createElement("span");
        icon.setAttribute("aria-hidden", "true");
        icon.textContent = words.ICON[kind] + " ";
        cell.append(icon);
      }
      cell.append(value);
      if (at === 3 && value !== (card.reason || "")) {
        const detail = document.createElement("span");
        detail.className = "detail";
        detail.textContent = words.details(card.reason);
        cell.append(detail);
      }
      row.append(cell);
    });
    rows.push(row);
  }
  body.replaceChildren(...rows);
  $("batch-window").textContent = first > 0 ? words.windowNote(WINDOW_ROWS, run.cards.length) : "";
  $("batch-progress").max = run.total;
  $("batch-progress").value = run.cards.length;
  $("batch-count").textContent = words.progressWords(run.cards.length, run.total);
}

// Drawn at most every DRAW_MS, however fast the cards come.
function later() { if (!drawing) drawing = setTimeout(draw, DRAW_MS); }

function ended(kind, text, detail) {
  run.close();
  run.ended = true;
  clearTimeout(drawing);
  draw();
  device.state.here = null;
  prompts.endPrompt();
  say("batch-summary", kind, text, detail);
  $("batch-download").disabled = false;
  $("batch-download-csv").disabled = false;
  device.controls();
  // The device is free once the summary comes: the station is asked, then Start takes the focus.
  device.look().then(() => device.focusFirst(...HOME));
}

function onEvent(event) {
  if (event.summary) {
    const s = event.summary;
    const good = s.verified + s.written + s.skipped;
    if (event.status === 0 || event.status === 9) {
      ended(s.failed > 0 ? "warn" : "good", words.allDone(run.total, s));
    } else {
      ended(run.error ? "bad" : "warn", words.stopped(good, run.total, run.why), run.error);
    }
    // The file's check again: its journal now says what is done, so Resume is offered.
    if (chosen && chosen.id === run.id) check({ name: chosen.name, arrayBuffer: async () => chosen.bytes });
    return;
  }
  if (event.error) {
    run.error = event.error;
    run.why = /not available|disconnected|could not be opened|errUnavailable/.test(event.error) ? words.NOT_CONNECTED : "";
    say("batch-summary", "bad", run.why || event.error, event.error);
    return;
  }
  event.time = new Date().toISOString();
  run.cards.push(event);
  if (event.outcome !== "skipped") {
    const [, verdict] = verdictOf(event);
    prompts.announce(words.cardOf(event.card, run.total) + ": " + verdict + (event.reason ? ": " + event.reason : ""));
  }
  later();
}

// Handles an event and keeps the slowest handling (an event's or a drawing's), in ms: what
// scripts/bench.sh station reads to hold every event under a frame's 16 ms.
function timed(event) {
  const began = performance.now();
  onEvent(event);
  if (run) run.slowest = Math.max(run.slowest, performance.now() - began);
}

async function startBatch() {
  if (!chosen || device.state.here !== null) return;
  window.dispatchEvent(new Event("tq-forget"));
  const file = chosen;
  device.state.here = "batch";
  device.state.home = HOME;
  device.controls();
  $("batch-summary").replaceChildren();
  $("batch-download").disabled = true;
  $("batch-download-csv").disabled = true;
  const result = await request("/api/batch?" + file.query, file.bytes, { type: "application/octet-stream" });
  if (result.status !== 200) {
    device.state.here = null;
    device.controls();
    say("batch-summary", "bad", result.status === 0 ? words.STATION_GONE : words.requestRefused(result.status, result.object));
    device.focusFirst("batch-start", "batch-file");
    return;
  }
  follow(result.object.batch, file.total, file.text.split(/\r?\n/));
  prompts.showVerdict($("batch-check"), "info", words.batchRuns(file.name, file.total));
  $("batch-stop").focus();
  prompts.announce(words.batchStarted(run.total));
  prompts.waiting();
  device.look();
}

// Shows the batch of id from its first event: this tab's own, or one that runs already when
// the page is opened (its file's lines are then not known, and its CSV has no card numbers).
function follow(id, total, lines) {
  run = { id, total, lines, cards: [], error: "", why: "", slowest: 0, ended: false, close: () => {} };
  $("batch-summary").replaceChildren();
  draw();
  const thisRun = run;
  run.close = events("/api/batch/" + id + "/events", (event) => { if (run === thisRun && !run.ended) timed(event); },
    () => { if (run === thisRun && !run.ended) lostRun(); },
    (status, object) => { if (run === thisRun && !run.ended) refusedRun(status, object); });
}

// A batch the station runs that this tab did not start: followed, with Stop offered.
function seen(d) {
  if (d.state !== "batch" || !d.batch || device.state.here !== null) return;
  if (run && run.id === d.batch && !run.ended) return;
  device.state.here = "batch";
  device.state.home = HOME;
  follow(d.batch, d.cards, []);
}

// The station went away during the run: it ends here with what the page saw.
function lostRun() {
  const good = run.cards.filter((c) => c.outcome !== "failed").length;
  ended("bad", words.stopped(good, run.total, words.STATION_GONE));
}

// The station refused the batch's events (the session ended, too many streams): it ends here
// with what the page saw, and why.
function refusedRun(status, object) {
  const good = run.cards.filter((c) => c.outcome !== "failed").length;
  ended("bad", words.stopped(good, run.total, words.requestRefused(status, object)));
}

async function stopBatch() {
  if (!run || run.ended) return;
  $("batch-stop").disabled = true;
  say("batch-summary", "info", words.STOPPING);
  const result = await request("/api/batch/" + run.id + "/stop", {});
  if (result.status === 0 && !run.ended) lostRun();
}

function save(name, type, text) {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob([text], { type }));
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

const csvField = (value) => /[",\n]/.test(value) ? "\"" + value.replace(/"/g, "\"\"") + "\"" : value;

export function csv() {
  const lines = [words.CSV_HEADER];
  for (const card of run.cards) {
    lines.push([String(card.line), String(card.card), maskedNumber(card.line), verdictOf(card)[1], reasonOf(card), card.time]);
  }
  return lines.map((fields) => fields.map(csvField).join(",")).join("\r\n") + "\r\n";
}

export function start() {
  const field = $("batch-file");
  // The same file chosen again is checked again, so that Resume is offered.
  field.addEventListener("click", () => { field.value = ""; });
  field.addEventListener("change", () => check(field.files[0]));
  for (const id of ["batch-track", "batch-verify"]) {
    $(id).addEventListener("change", () => { if (chosen) check(field.files[0]); });
  }
  $("batch-retries").addEventListener("change", () => { if (chosen) chosen.query = query(); });
  $("batch-start").addEventListener("click", startBatch);
  $("batch-stop").addEventListener("click", stopBatch);
  $("batch-download").addEventListener("click", () => save("batch-" + run.id + ".jsonl", "application/x-ndjson",
    run.cards.map((c) => JSON.stringify(c)).join("\n") + "\n"));
  $("batch-download-csv").addEventListener("click", () => save("batch-" + run.id + ".csv", "text/csv", csv()));
  device.onLost(() => { if (run && !run.ended) lostRun(); });
  device.onSeen(seen);
}

// For the tests and the benchmark: the run as the page holds it.
export const current = () => run;
