// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Every word the page says to the person in front of it, in one place to review and, later,
// to translate. The station's own words (a result code's details, a read-back's difference)
// are shown after these, never in their place.

export const VERDICT = {
  good: "Card good",
  unchecked: "Written, not checked",
  notGood: "Not good",
  nothingRead: "Nothing read",
  read: "Card read",
  trackThreeUnread: "Track 3 could not be read",
  cancelled: "Cancelled",
};

// The icon of each kind of verdict: a second cue beside the colour and the text.
export const ICON = { good: "✔", bad: "✖", warn: "⚠", info: "ℹ" };

export const STATION_GONE =
  "The station is not answering: is msf-station still running? Start it again, then reload this page.";
export const NOT_ANSWERING = "not answering";
export const SESSION_ENDED =
  "This page's session has ended: press Enter in msf-station's terminal for a fresh address, and open it.";
export const NOT_CONNECTED = "The reader is not connected: check its cable, then try again.";

// A result code in a sentence for an office worker, with what to do next.
export function codeSentence(code, message, deadline) {
  if (/cancel/.test(message)) return "Cancelled from this page: the reader stopped waiting.";
  if (/interrupted by SIG/.test(message)) {
    return "The station was stopped while the reader waited. Start it again, then reload this page.";
  }
  switch (code) {
    case -1: return NOT_CONNECTED;
    case -2: return "The reader did not answer in " + deadline + " s. Was a card swiped? Check the cable, then try again.";
    case -3: return "The card holds more than the reader can take. Swipe it again; if it fails again, this card cannot be read here.";
    case -4: return "The reader could not read the card. Swipe it again, in one smooth movement.";
    case -5: return "The station sent the tracks in a form the reader does not take. Tell whoever looks after the station.";
    case -6: return "The reader could not write the card. Swipe it again; if it fails again, try another card.";
    default: return "The reader gave an answer this page does not know (" + code + "). Try again.";
  }
}

// A card file's refusal of one line, in plain words; the station's reason goes on its details.
export function lineSentence(reason) {
  if (/byte-order mark/.test(reason)) return "The file starts with an invisible mark. Save it as plain text without a byte-order mark (BOM).";
  if (/holds at most (\d+)/.test(reason)) {
    const most = /holds at most (\d+)/.exec(reason)[1];
    return "This card's track is too long: a card holds at most " + most + " characters there.";
  }
  if (/holds only the characters/.test(reason)) {
    const place = /place (\d+)/.exec(reason);
    return "This line has a character a card cannot hold" + (place ? " (character " + place[1] + ")" : "") + ": only the digits 0-9 and : ; < = > are allowed.";
  }
  if (/no "\|" between/.test(reason)) return "This line needs a | between track 2 and track 3.";
  if (/second "\|"/.test(reason)) return "This line has more than one |: a line holds track 2, one |, then track 3.";
  if (/alone is written/.test(reason)) return "This line holds two tracks, but only one track is chosen: set Batch tracks to \"2 and 3\".";
  if (/no card in it/.test(reason)) return "The file has no cards: every line is empty or a comment.";
  return "This line is not a card the station can write.";
}

export function requestRefused(status, object) {
  if (status === 409) {
    return "The reader is busy (" + stateWords(object.running) + "). Wait for it to finish, or press Cancel.";
  }
  if (status === 409 && object.running === "none") return NO_READER;
  if (status === 401) return SESSION_ENDED;
  return "The station refused this: " + (object.error || "status " + status) + ".";
}

export function stateWords(state, device) {
  switch (state) {
    case "idle": return "ready";
    case "reading": return "reading a card";
    case "writing": return "writing a card";
    case "none": return "no reader chosen";
    case "batch": return device && device.cards ? "batch, card " + device.card + " of " + device.cards : "batch";
    default: return state;
  }
}

// The swipe the device waits for, as the person is asked to do it.
export function swipeWords(device) {
  const attempt = device.attempts > 1 ? " (attempt " + device.attempt + " of " + device.attempts + ")" : "";
  const card = device.cards ? "Card " + device.card + " of " + device.cards + ": " : "";
  switch (device.swipe) {
    case "read": return card + "Swipe a card to read it";
    case "write": return card + "Swipe a card to write it" + attempt;
    case "writeAgain": return card + "Swipe the card again to write it" + attempt;
    case "retry": return card + "Swipe the card again to write it" + attempt;
    case "readBack": return card + "Swipe the card again to check it" + attempt;
    default: return "";
  }
}

export const secondsLeft = (seconds) => seconds + " s left";
export const WAITING = "Waiting for the reader…";
export const CANCEL_SENT = "Cancelling…";

// Read.
export const trackLabel = (number) => "Track " + number;
export const characters = (count) => count + (count === 1 ? " character" : " characters");
export const TRACK_UNREAD = "could not be read";
export const CARD_NUMBER = "Card number";
export const EXPIRY = "Expiry";
export const SERVICE_CODE = "Service code";
export const LUHN_PASSES = "the check digit is right";
export const LUHN_FAILS = "the check digit is wrong";
export const NOT_A_PAYMENT_CARD = "not a payment card's track 2";
export const SHOW = "Show";
export const HIDE = "Hide";
export const details = (text) => "Details: " + text;

// Write.
export const ONLY_CHARACTERS = "Only the digits 0-9 and the characters : ; < = > can go on a card.";
export const atMost = (most) => "At most " + most + " characters fit on this track.";
export const MEND_TRACKS = "Mend the tracks marked in red first.";
export const GIVE_A_TRACK = "Type track 2, track 3 or both.";
export const count = (used, most) => used + " of " + most + " characters";
export const attemptsWords = (n) => n + (n === 1 ? " attempt" : " attempts");

// Batch.
export const fileHasBadLines = (name, n) => name + ": " + n + (n === 1 ? " line is" : " lines are") + " not a card. Mend the file, then choose it again.";
export const moreBadLines = (n) => "and " + n + " more bad " + (n === 1 ? "line" : "lines");
export const lineWord = (line) => "Line " + line;
export const fileReady = (name, cards, done) =>
  name + ": " + cards + " cards" + (done >= cards ? ", all done in an earlier run."
    : done > 0 ? ", " + done + " done in an earlier run. Press Resume to go on." : ". Press Start to begin.");
export const batchRuns = (name, cards) => name + ": " + cards + " cards, being written now.";
export const START = "Start";
export const RESUME = "Resume";
export const batchStarted = (total) => "Batch started: " + total + " cards.";
export const progressWords = (done, total) => done + " of " + total;
export const STOPPING = "Stopping after the card in hand…";
export const allDone = (total, s) => s.failed === 0
  ? "Done: all " + total + " cards good" + (s.skipped ? " (" + s.skipped + " done in an earlier run)" : "") + "."
  : "Done: " + (total - s.failed) + " of " + total + " cards good, " + s.failed + " not good. The rows marked Not good say why.";
export const stopped = (done, total, why = "") =>
  "Stopped: " + done + " of " + total + " done, " + (total - done) + " not done yet. " + (why ? why + " " : "") +
  "Choose the same file and press Resume to go on.";
export const windowNote = (shown, total) => "Showing the last " + shown + " of " + total + " cards: download the results to see them all.";
export const cardOf = (card, total) => card + " of " + total;
export const OUTCOME = { verified: VERDICT.good, written: VERDICT.unchecked, skipped: "Done in an earlier run", failed: VERDICT.notGood };
export const CSV_HEADER = ["line", "card", "card number", "verdict", "reason", "time"];
export const LOCKED = "These settings stay as they are while the batch runs.";

// Help.
export const HELP = [
  ["What the tracks hold", "A card's stripe has tracks. Track 2 holds up to 37 characters: on a payment card the card number, the expiry and the service code; on an access card, its key. Track 3 holds up to 104 characters of the card issuer's own data. The page shows each track masked but for its last 4 characters until you press Show."],
  ["What verify does", "With verify on, the station reads each card back after writing it and compares it with what it wrote. Only then does it say \"Card good\". With verify off it says \"Written, not checked\"; such a card may still be bad."],
  ["Stop and Resume", "Stop ends a batch after the card in hand. The station remembers which cards are done: choose the same file again and press Resume to go on from there. Cancel ends the wait for a swipe at once; that card counts as not done."],
  ["Where the results are kept", "The station keeps a copy of each card file and its record of done cards in its own folder on this computer (~/.local/state/tq4715/station), readable by you alone. Download results saves this run's results as CSV for a spreadsheet, or as JSON Lines, with the card numbers masked."],
];

// The page's fixed words: index.html names each by data-w (its text) or data-w-label (its
// accessible name, unique on the page).
// The reader picker.
export const NO_READER = "No reader is chosen yet: choose one under Reader.";
export const NO_PORTS = "No serial port is found on this machine. Plug the reader in, or try without one.";
export const PICK_INTRO = "Choose the reader's port, or try the station without a reader.";
export const choosing = (what) => "Taking " + what + "…";
export const EMULATED = "the emulated reader";
export const chosen = (what) => "Using " + what + ". The station remembers it for its next start.";
export const cannotTake = (why) => "Not taken: " + why + ". The list is fresh: choose again.";
export const inUse = (port) => port + " (in use now)";

export const UI = {
  device: "Device", port: "Port", module: "Module", state: "State", last: "Last result",
  cancel: "Cancel", read: "Read", tracks: "Tracks", both: "2 and 3", readTracks: "Read tracks",
  readButton: "Read a card", showTracks: "Show or hide the tracks",
  write: "Write", trackTwo: "Track 2", trackThree: "Track 3", writeVerify: "Read back to verify",
  retries: "Retries", writeRetries: "Write retries", writeButton: "Write the card",
  batch: "Batch", cardFile: "Card file", batchTracks: "Batch tracks", batchVerify: "Verify each card",
  batchRetries: "Batch retries", locked: LOCKED, start: START, stop: "Stop",
  downloadCsv: "Download results (CSV)", downloadJson: "Download results (JSON Lines)",
  progress: "Progress", cards: "Cards", cardColumn: "Card", lineColumn: "Line in file",
  verdictColumn: "Verdict", reasonColumn: "Reason", help: "Help",
  reader: "Reader", ports: "Ports found", useButton: "Use this port", tryEmulated: "Try without a reader",
  lookAgain: "Look again", chooseAgain: "Choose another reader", closePicker: "Keep this reader",
};
