# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# 32-bit x86 Linux with Debian's g++-i686-linux-gnu; see linux-cross.cmake. The build machine
# runs the programs itself, with the i386 loader and C++ runtime of libc6-i386 and
# lib32stdc++6.
set(TQ_CROSS_TRIPLET i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
