// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Read: one card's tracks, masked (all but the last 4 characters) until Show, and a decode of
// track 2. The card's data stays in this module's memory only, and is forgotten at the next
// action of any section.
import * as device from "./device.js";
import * as prompts from "./prompts.js";
import * as words from "./words.js";

const $ = (id) => document.getElementById(id);
// Where the focus goes when this task ends, the first of these that is enabled.
const HOME = ["read-button", "cancel-button", "read-track"];
const shown = { tracks: [], revealed: false }; // [number, text or null when unread]

export function masked(text) {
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
export function forget() {
  shown.tracks = [];
  shown.revealed = false;
  $("read-result").hidden = true;
  $("read-tracks").replaceChildren();
  $("read-decode").replaceChildren();
  $("read-show").hidden = true;
}

function render() {
  const tracks = $("read-tracks");
  const decode = $("read-decode");
  tracks.replaceChildren();
  decode.replaceChildren();
  const view = shown.revealed ? (t) => t : masked;
  for (const [number, text] of shown.tracks) {
    addFact(tracks, words.trackLabel(number), text === null ? words.TRACK_UNREAD
      : view(text) + " (" + words.characters(text.length) + ")");
  }
  const two = shown.tracks.find(([number]) => number === 2);
  const card = two && two[1] !== null && decodeTrackTwo(two[1]);
  if (card) {
    addFact(decode, words.CARD_NUMBER, view(card.pan) + " (" + (luhnValid(card.pan) ? words.LUHN_PASSES : words.LUHN_FAILS) + ")");
    addFact(decode, words.EXPIRY, shown.revealed ? card.expiry : "••/••");
    addFact(decode, words.SERVICE_CODE, shown.revealed ? card.service : "•••");
  }
  const show = $("read-show");
  show.hidden = !shown.tracks.some(([, text]) => text);
  show.textContent = shown.revealed ? words.HIDE : words.SHOW;
  show.setAttribute("aria-pressed", String(shown.revealed));
}

// The tracks of a read's data; an unread track 3 is null.
function tracksOf(track, data, unread) {
  if (track !== 23) return [[track, data]];
  const bar = data.indexOf("|");
  const two = bar < 0 ? data : data.slice(0, bar);
  return [[2, two], [3, unread.includes(3) ? null : bar < 0 ? "" : data.slice(bar + 1)]];
}

function outcome(read, track) {
  const element = $("read-outcome");
  if (read.code < 0) {
    const text = words.VERDICT.nothingRead + ": " + words.codeSentence(read.code, read.message, device.deadline());
    prompts.showVerdict(element, "bad", text, read.message);
    return text;
  }
  const unread = read.unread || [];
  shown.tracks = tracksOf(track, read.data, unread);
  render();
  const verdict = unread.length > 0 ? words.VERDICT.trackThreeUnread : words.VERDICT.read;
  prompts.showVerdict(element, unread.length > 0 ? "warn" : "good", verdict, read.message);
  return verdict;
}

async function readCard() {
  window.dispatchEvent(new Event("tq-forget"));
  $("read-outcome").replaceChildren();
  const track = Number($("read-track").value);
  // The first swipe is asked for at once; the station's own prompts follow through device.
  const asked = words.swipeWords({ swipe: "read", attempt: 1, attempts: 1 });
  await device.transaction("read", HOME, asked, "/api/read", { track }, (result) => {
    $("read-result").hidden = false;
    if (result.status === 0) {
      prompts.showVerdict($("read-outcome"), "bad", words.VERDICT.nothingRead + ": " + words.STATION_GONE);
    } else if (result.status !== 200) {
      const text = words.requestRefused(result.status, result.object);
      prompts.showVerdict($("read-outcome"), "bad", text);
      prompts.announce(text);
    } else {
      prompts.announce(outcome(result.object, track), true);
    }
  });
}

export function start() {
  $("read-button").addEventListener("click", readCard);
  $("read-show").addEventListener("click", () => {
    if (shown.tracks.length === 0) return;
    shown.revealed = !shown.revealed;
    render();
  });
  window.addEventListener("tq-forget", forget);
}
