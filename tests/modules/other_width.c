/* SPDX-FileCopyrightText: 2026 The Tq4715 authors */
/* SPDX-License-Identifier: MIT */
/* A DLL built for the other width than the Windows build under test, for the host's refusal to
 * name that mistake. */
__declspec(dllexport) int otherWidth(void) { return 0; }
