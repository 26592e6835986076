// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The one prompt area, which stays in view at every width, and the live region: every swipe
// request, verdict and refusal is said there, once each.
import * as words from "./words.js";

const $ = (id) => document.getElementById(id);
let lastSaid = "";
let countdown = { timer: 0, until: 0, words: "" };

// Says text in the live region (and so to a screen reader); the same text twice in a row is
// said again only when forced.
export function announce(text, force = false) {
  if (text === lastSaid && !force) return;
  lastSaid = text;
  $("announce").textContent = text;
}

function tick() {
  const left = Math.max(0, Math.ceil((countdown.until - Date.now()) / 1000));
  $("prompt-time").textContent = words.secondsLeft(left);
}

// Asks for a swipe: its words and the seconds left of its attempt.
export function ask(text, secondsLeft) {
  const area = $("prompt");
  area.hidden = false;
  area.className = "prompt asking";
  $("prompt-icon").textContent = "➜";
  $("prompt-text").textContent = text;
  countdown.until = Date.now() + secondsLeft * 1000;
  if (countdown.words !== text) announce(text);
  countdown.words = text;
  if (!countdown.timer) countdown.timer = setInterval(tick, 250);
  tick();
}

// A wait with no swipe asked for yet.
export function waiting() {
  if (countdown.words) return;
  const area = $("prompt");
  area.hidden = false;
  area.className = "prompt";
  $("prompt-icon").textContent = "…";
  $("prompt-text").textContent = words.WAITING;
  $("prompt-time").textContent = "";
}

// Ends the prompt: nothing is asked of the person any more.
export function endPrompt() {
  clearInterval(countdown.timer);
  countdown = { timer: 0, until: 0, words: "" };
  $("prompt").hidden = true;
  $("prompt-text").textContent = "";
  $("prompt-time").textContent = "";
}

// A verdict in an element: icon, text and kind ("good", "bad", "warn", "info") for its colour,
// and a details line after it.
export function showVerdict(element, kind, text, detail = "") {
  element.replaceChildren();
  element.className = "verdict " + kind;
  const icon = document.createElement("span");
  icon.className = "icon";
  icon.setAttribute("aria-hidden", "true");
  icon.textContent = words.ICON[kind] + " ";
  const main = document.createElement("strong");
  main.textContent = text;
  element.append(icon, main);
  if (detail) {
    const more = document.createElement("span");
    more.className = "detail";
    more.textContent = words.details(detail);
    element.append(more);
  }
}

// The station could not be reached: said once in the banner and the live region.
export function stationGone(gone) {
  const banner = $("banner");
  banner.hidden = !gone;
  if (gone) {
    showVerdict(banner, "bad", words.STATION_GONE);
    announce(words.STATION_GONE);
  }
}
