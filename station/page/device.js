// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The device as the station tells it, checked every few seconds and twice a second while
// anything runs, so that every tab shows the real state, the swipe asked for in any tab, and
// learns within 3 s when the station is gone. The controls follow from it.
import { request } from "./api.js";
import * as prompts from "./prompts.js";
import * as words from "./words.js";

const $ = (id) => document.getElementById(id);
const IDLE_MS = 2500;
const BUSY_MS = 500;
const PATIENCE_MS = 2000; // no answer for this long: the station is not answering
const RETRY_MS = 250; // a failed look is tried again this soon
const ANSWER_MS = 1000; // the station answers a look in a few ms: one that takes longer failed

export const state = {
  device: null, // the last GET /api/device
  here: null, // what this tab runs: "read", "write", "batch", or null
  gone: false, // the station does not answer
  batchReady: false, // a checked card file waits for Start
  home: ["read-button"], // the controls of this tab's last task, for a focus whose control goes
};
const lostHandlers = [];
let timer = 0;
let failingSince = 0; // when looks began to fail, 0 while they are answered

// Called when the station stops answering: each transaction of this tab ends its own way.
export function onLost(handler) { lostHandlers.push(handler); }
// Called with each answer of the station about the device.
const seenHandlers = [];
export function onSeen(handler) { seenHandlers.push(handler); }

// Nothing runs: the device is ready, or no reader is chosen yet (the picker shows).
const resting = (d) => d.state === "idle" || d.state === "none";

export function controls() {
  const focused = document.activeElement;
  const d = state.device;
  // A station that does not answer gives the controls back: a press then says so again.
  const busy = state.here !== null || (!state.gone && d !== null && d.state !== "idle");
  $("read-button").disabled = busy;
  $("write-button").disabled = busy;
  $("cancel-button").disabled = state.gone || (state.here === null && (d === null || resting(d)));
  $("batch-start").disabled = busy || !state.batchReady;
  $("batch-stop").disabled = state.gone || state.here !== "batch";
  const locked = state.here === "batch";
  for (const id of ["batch-file", "batch-track", "batch-verify", "batch-retries"]) $(id).disabled = locked;
  $("batch-locked").hidden = !locked;
  // A control disabled under the focus would leave it on the page (a look can come between a
  // task's end and its own look): it goes to the task's own control.
  if (focused && focused.disabled) focusFirst(...state.home);
}

function show(d) {
  $("device-port").textContent = d.port || "—";
  $("device-module").textContent = d.kind ? d.module + " (" + d.kind + ")" : d.module;
  $("device-state").textContent = words.stateWords(d.state, d);
  $("device-last").textContent = d.last || "none yet";
  if (d.swipe) prompts.ask(words.swipeWords(d), d.left);
  else if (!resting(d)) prompts.waiting();
  else if (state.here === null) prompts.endPrompt();
}

function lost() {
  if (state.gone) return;
  state.gone = true;
  $("device-state").textContent = words.NOT_ANSWERING;
  prompts.endPrompt();
  prompts.stationGone(true);
  for (const handler of lostHandlers) handler();
  controls();
}

// Asks the station now; the next look is scheduled after.
export async function look() {
  clearTimeout(timer);
  const began = Date.now();
  const result = await request("/api/device", undefined, { within: ANSWER_MS });
  if (result.status === 0) {
    // One failed look may be a hiccup; looks that fail for PATIENCE_MS are the station gone.
    if (failingSince === 0) failingSince = began;
    if (Date.now() - failingSince >= PATIENCE_MS) lost();
    timer = setTimeout(look, RETRY_MS);
    return;
  }
  failingSince = 0;
  if (result.status === 200) {
    if (state.gone) { state.gone = false; prompts.stationGone(false); }
    state.device = result.object;
    show(state.device);
    for (const handler of seenHandlers) handler(state.device);
    controls();
  } else {
    prompts.announce(words.requestRefused(result.status, result.object));
  }
  const running = state.here !== null || (state.device && !resting(state.device));
  timer = setTimeout(look, running ? BUSY_MS : IDLE_MS);
}

// The deadline of one attempt, in seconds.
export const deadline = () => (state.device ? state.device.deadline : 30);

// One card transaction of this tab, a read or a write: the controls locked and the focus on
// Cancel while `asked` (the first swipe's words) waits, the request aborted should the station
// go; then `shown` gets the result, the device's state is asked again, and the focus goes to
// the first enabled control of `home`.
export async function transaction(here, home, asked, path, body, shown) {
  state.here = here;
  state.home = home;
  controls();
  $("cancel-button").focus();
  prompts.ask(asked, deadline());
  look();
  const pending = new AbortController();
  const abort = () => pending.abort();
  lostHandlers.push(abort);
  const result = await request(path, body, { signal: pending.signal });
  lostHandlers.splice(lostHandlers.indexOf(abort), 1);
  state.here = null;
  prompts.endPrompt();
  shown(result);
  await look();
  controls();
  focusFirst(...home);
}

// Focus on the first of these controls that is enabled, so that it never drops to the page.
export function focusFirst(...ids) {
  const target = ids.map($).find((element) => element && !element.disabled);
  if (target) target.focus();
}
