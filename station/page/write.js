// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Write: tracks 2 and 3 checked as they are typed, verify and retries, and the card's verdict
// first, the result code after it. The outcome never holds the data written.
import * as device from "./device.js";
import * as prompts from "./prompts.js";
import * as words from "./words.js";

const $ = (id) => document.getElementById(id);
// Where the focus goes when this task ends, the first of these that is enabled.
const HOME = ["write-button", "cancel-button", "write-two"];
const TRACK_CHARACTERS = /^[0-9:;<=>]*$/;
const CAPACITY = { 2: 37, 3: 104 };

function checkTrack(number) {
  const name = number === 2 ? "write-two" : "write-three";
  const field = $(name);
  const text = field.value;
  $(name + "-count").textContent = words.count(text.length, CAPACITY[number]);
  let fault = "";
  if (!TRACK_CHARACTERS.test(text)) fault = words.ONLY_CHARACTERS;
  else if (text.length > CAPACITY[number]) fault = words.atMost(CAPACITY[number]);
  $(name + "-check").textContent = fault;
  field.setAttribute("aria-invalid", String(fault !== ""));
  return fault === "";
}

// The write's verdict: [kind, words].
export function writeVerdict(written, deadline) {
  if (written.code < 0) {
    return ["bad", words.VERDICT.notGood + ": " + words.codeSentence(written.code, written.message, deadline)];
  }
  switch (written.verify) {
    case "verified": return ["good", words.VERDICT.good];
    case "not checked":
      return written.difference
        ? ["bad", words.VERDICT.notGood + ": " + written.difference]
        : ["warn", words.VERDICT.unchecked];
    default: return ["bad", words.VERDICT.notGood + ": " + (written.difference || written.verify)];
  }
}

function say(kind, text, detail = "") {
  prompts.showVerdict($("write-outcome"), kind, text, detail);
  prompts.announce(text, true);
}

async function writeCard(event) {
  event.preventDefault();
  window.dispatchEvent(new Event("tq-forget"));
  const two = $("write-two").value;
  const three = $("write-three").value;
  if (!checkTrack(2) || !checkTrack(3)) { say("bad", words.MEND_TRACKS); return; }
  if (two === "" && three === "") { say("bad", words.GIVE_A_TRACK); $("write-two").focus(); return; }
  const track = two !== "" && three !== "" ? 23 : two !== "" ? 2 : 3;
  const text = track === 23 ? two + "|" + three : track === 2 ? two : three;
  const body = { track, text, verify: $("write-verify").checked, retries: Number($("write-retries").value) };
  $("write-outcome").replaceChildren();
  const asked = words.swipeWords({ swipe: "write", attempt: 1, attempts: body.retries + 1 });
  await device.transaction("write", HOME, asked, "/api/write", body, (result) => {
    if (result.status === 0) {
      say("bad", words.VERDICT.notGood + ": " + words.STATION_GONE);
    } else if (result.status !== 200) {
      say("bad", words.requestRefused(result.status, result.object));
    } else {
      const written = result.object;
      const [kind, verdict] = writeVerdict(written, device.deadline());
      say(kind, verdict, written.message + ", " + words.attemptsWords(written.attempts));
    }
  });
}

export function start() {
  $("write-form").addEventListener("submit", writeCard);
  $("write-two").addEventListener("input", () => checkTrack(2));
  $("write-three").addEventListener("input", () => checkTrack(3));
  checkTrack(2);
  checkTrack(3);
}
