# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# 32-bit ARM Linux, hard-float (armhf), with Debian's g++-arm-linux-gnueabihf, run under
# qemu-arm; see linux-cross.cmake.
set(TQ_CROSS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(TQ_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
# g++ notes every C++ argument whose passing changed in GCC 7.1; everything here, the module's C
# boundary included, is built by one compiler, so the note says nothing.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
