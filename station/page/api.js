// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The station's API and its session: every request of the page goes through request(), the
// batch's event stream through events(). Both send the session's secret, which the token's
// redirect puts in the address's fragment (#session=SECRET): it is kept in sessionStorage for
// this tab and taken out of the address at once.

const SESSION_KEY = "tq4715-session";
const SESSION_HEADER = "X-Tq4715-Session";

function takeSession() {
  const match = /(?:^#|&)session=([^&]+)/.exec(location.hash);
  if (match) {
    sessionStorage.setItem(SESSION_KEY, decodeURIComponent(match[1]));
    history.replaceState(null, "", location.pathname + location.search);
  }
  return sessionStorage.getItem(SESSION_KEY);
}

const session = takeSession();

function headers(extra) {
  const all = Object.assign({}, extra);
  if (session) all[SESSION_HEADER] = session;
  return all;
}

// The answer to one request: { status, object }, status 0 when the station cannot be
// reached or did not answer within `within` ms (then object.unreachable is true). A signal
// lets the caller give up on it.
export async function request(path, body, { type = "application/json", within = 0, signal } = {}) {
  const controller = new AbortController();
  const abort = () => controller.abort();
  if (signal) signal.addEventListener("abort", abort);
  const timer = within > 0 ? setTimeout(abort, within) : 0;
  const init = { method: body === undefined ? "GET" : "POST", credentials: "same-origin",
                 headers: headers(body === undefined ? {} : { "Content-Type": type }),
                 signal: controller.signal };
  if (body !== undefined) init.body = type === "application/json" ? JSON.stringify(body) : body;
  try {
    const response = await fetch(path, init);
    let object;
    try { object = await response.json(); } catch { object = { error: response.statusText }; }
    return { status: response.status, object };
  } catch {
    return { status: 0, object: { unreachable: true, aborted: Boolean(signal && signal.aborted) } };
  } finally {
    clearTimeout(timer);
    if (signal) signal.removeEventListener("abort", abort);
  }
}

// Reads the server-sent events of path, calling onEvent(object) for each; a dropped stream is
// taken up again with Last-Event-ID, so no event is missed or told twice. onLost() is called
// once the station cannot be reached for `patience` ms, onRefused(status, object) once it
// refuses the stream (no session, too many streams); the returned function ends it all.
export function events(path, onEvent, onLost, onRefused, patience = 3000) {
  let lastId = null;
  let ended = false;
  let controller = null;
  let lostSince = 0;

  const dispatch = (block) => {
    let data = "";
    for (const line of block.split("\n")) {
      if (line.startsWith("id: ")) lastId = line.slice(4);
      else if (line.startsWith("data: ")) data += line.slice(6);
    }
    if (data !== "") onEvent(JSON.parse(data));
  };

  const once = async () => {
    controller = new AbortController();
    const extra = lastId === null ? {} : { "Last-Event-ID": lastId };
    const response = await fetch(path, { credentials: "same-origin", headers: headers(extra),
                                         signal: controller.signal });
    if (response.status >= 400 && response.status < 500) {
      let object;
      try { object = await response.json(); } catch { object = { error: response.statusText }; }
      ended = true;
      onRefused(response.status, object);
      return;
    }
    if (response.status !== 200) throw new Error("status " + response.status);
    lostSince = 0;
    const reader = response.body.getReader();
    const decoder = new TextDecoder();
    let buffer = "";
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return;
      buffer += decoder.decode(value, { stream: true });
      let end;
      while ((end = buffer.indexOf("\n\n")) >= 0) {
        dispatch(buffer.slice(0, end));
        buffer = buffer.slice(end + 2);
        if (ended) return;
      }
    }
  };

  (async () => {
    while (!ended) {
      try { await once(); } catch { /* dropped or refused: tried again below */ }
      if (ended) return;
      if (lostSince === 0) lostSince = Date.now();
      if (Date.now() - lostSince >= patience) { ended = true; onLost(); return; }
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
  })();

  return () => { ended = true; if (controller) controller.abort(); };
}
