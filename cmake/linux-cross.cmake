# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# Linux with one of Debian's cross compilers (g++-TRIPLET), which install side by side.
# Included by the per-architecture files, which set TQ_CROSS_TRIPLET, CMAKE_SYSTEM_PROCESSOR
# and, where the build machine cannot run the programs itself, TQ_QEMU: qemu-user then runs
# them with the cross compiler's libraries (no binfmt registration needed), for CTest and for
# the test scripts that start programs of their own.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TQ_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TQ_CROSS_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${TQ_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(TQ_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TQ_QEMU} -L /usr/${TQ_CROSS_TRIPLET})
endif()
