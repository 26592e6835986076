// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Whether a person watches standard error: prompts to swipe a card and a status line updated
// in place are for a terminal; a file or a pipe gets plain lines instead.
#ifndef TQ4715_HOST_TERMINAL_H
#define TQ4715_HOST_TERMINAL_H

namespace host {

bool errorIsTerminal();

}  // namespace host

#endif  // TQ4715_HOST_TERMINAL_H
