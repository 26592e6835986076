// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The reader picker, for a station started without --port or --emulate: the ports this
// machine lists (looked at again every few seconds while shown), "Try without a reader", and
// from the device's section a way to choose again. A port that cannot be had is told in words
// and the list is fresh at once.
import { request } from "./api.js";
import * as words from "./words.js";

const $ = (id) => document.getElementById(id);
const REFRESH_MS = 3000;
let timer = 0;
let pickable = false;
let chosen = null; // the choice in use: {port} or {emulate}, null for none
let onChosen = () => {};

const nameOf = (choice) => (choice.emulate ? words.EMULATED : choice.port);

function outcome(text, kind) {
  const line = $("picker-outcome");
  line.textContent = text ? words.ICON[kind] + " " + text : "";
  line.className = "verdict " + (kind || "");
}

function showPorts(reader) {
  const list = $("picker-ports");
  list.replaceChildren();
  for (const port of reader.ports) {
    const item = document.createElement("li");
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = words.UI.useButton;
    button.setAttribute("aria-label", words.UI.useButton + " " + port.path);
    const inUse = chosen && !chosen.emulate && chosen.port === port.path;
    button.disabled = inUse;
    button.addEventListener("click", () => choose({ port: port.path }));
    const line = document.createElement("span");
    line.textContent = inUse ? words.inUse(port.line) : port.line;
    item.append(button, line);
    list.append(item);
  }
  if (reader.ports.length === 0) {
    const item = document.createElement("li");
    item.textContent = words.NO_PORTS;
    list.append(item);
  }
  const emulated = Boolean(chosen && chosen.emulate);
  $("picker-emulated").disabled = emulated;
  $("picker-emulated").textContent = emulated ? words.inUse(words.UI.tryEmulated) : words.UI.tryEmulated;
  $("picker-refresh").disabled = false;
  $("picker-close").disabled = false;
  const note = $("picker-note");
  note.hidden = !reader.note;
  note.textContent = reader.note ? words.ICON.bad + " " + reader.note : "";
}

// Looks at the ports again; the next look while the picker is shown is scheduled after.
export async function refresh() {
  clearTimeout(timer);
  const result = await request("/api/reader", undefined, { within: 3000 });
  if (result.status === 200) {
    pickable = result.object.pickable;
    chosen = result.object.chosen;
    showPorts(result.object);
  }
  $("picker-open").hidden = !pickable || chosen === null || !$("picker").hidden;
  $("picker-close").hidden = chosen === null;
  if (!$("picker").hidden) timer = setTimeout(refresh, REFRESH_MS);
}

function show(visible) {
  $("picker").hidden = !visible;
  if (visible) outcome("", "");
  refresh();
}

async function choose(choice) {
  outcome(words.choosing(nameOf(choice)), "info");
  for (const button of $("picker").querySelectorAll("button")) button.disabled = true;
  const result = await request("/api/reader", choice, { within: 30000 });
  if (result.status === 200) {
    chosen = result.object.chosen;
    $("picker").hidden = true;
    outcome("", "");
    refresh();
    onChosen(words.chosen(nameOf(choice)) + (result.object.note ? " " + result.object.note : ""));
    return;
  }
  outcome(words.cannotTake(result.object.error || words.requestRefused(result.status, result.object)), "bad");
  refresh();
}

// Follows the device: a station without a reader shows the picker.
export function seen(device) {
  if (device.state === "none" && $("picker").hidden) show(true);
}

export function start(chosenHandler) {
  onChosen = chosenHandler;
  $("picker-intro").textContent = words.PICK_INTRO;
  $("picker-emulated").addEventListener("click", () => choose({ emulate: true }));
  $("picker-refresh").addEventListener("click", refresh);
  $("picker-open").addEventListener("click", () => show(true));
  $("picker-close").addEventListener("click", () => show(false));
  refresh();
}
