// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The checks of the port itself: its settings while the host uses it and after, and its use
// by one host at a time, also when the host is cancelled.
#ifndef TQ4715_CONFORM_PORT_CHECKS_H
#define TQ4715_CONFORM_PORT_CHECKS_H

#include "conform/check.h"

namespace conform {

Outcome exclusive(Trial& trial);
Outcome rawLine(Trial& trial);
Outcome release(Trial& trial);
Outcome cancel(Trial& trial);

}  // namespace conform

#endif  // TQ4715_CONFORM_PORT_CHECKS_H
