// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The station's page: its sections started, Cancel and the help wired, and the device watched.
import { request } from "./api.js";
import * as batch from "./batch.js";
import * as device from "./device.js";
import * as picker from "./picker.js";
import * as prompts from "./prompts.js";
import * as read from "./read.js";
import * as words from "./words.js";
import * as write from "./write.js";

const $ = (id) => document.getElementById(id);

function help() {
  const panel = $("help-text");
  for (const [title, text] of words.HELP) {
    const heading = document.createElement("h3");
    heading.textContent = title;
    const paragraph = document.createElement("p");
    paragraph.textContent = text;
    panel.append(heading, paragraph);
  }
}

async function cancel() {
  prompts.announce(words.CANCEL_SENT);
  const result = await request("/api/cancel", {}, { within: 3000 });
  if (result.status === 0) device.look();
}

function fixedWords() {
  for (const element of document.querySelectorAll("[data-w]")) element.textContent = words.UI[element.dataset.w];
  for (const element of document.querySelectorAll("[data-w-label]")) {
    element.setAttribute("aria-label", words.UI[element.dataset.wLabel]);
  }
}

fixedWords();
$("cancel-button").addEventListener("click", cancel);
help();
read.start();
write.start();
batch.start();
picker.start((text) => {
  $("device-reader").textContent = text;
  prompts.announce(text);
  device.look();
});
device.onSeen(picker.seen);
device.controls();
device.look();
