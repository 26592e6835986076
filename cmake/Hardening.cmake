# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# The hardening every ELF file of the project is built with, the module and the programs
# alike: the stack protector, fortified C library calls, full RELRO with immediate binding
# and a stack that is not executable (tests/check_module.sh checks the shipped files).
# Windows builds get none of it: MinGW's stack protector would need a runtime DLL.
if(WIN32)
  return()
endif()
add_compile_options(-fstack-protector-strong)
# Fortification needs optimisation, and the sanitizers bring checks of their own.
if(NOT TQ_SANITIZERS)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                      $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
