# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# The programs' manual pages, from their scdoc sources in docs/man/ to roff in the build
# folder, installed to share/man/man1 beside the programs. TQ_MAN_PAGES: AUTO builds them when
# scdoc is there, ON insists (the releases), OFF leaves them out.
set(TQ_MAN_PAGES AUTO CACHE STRING "Build the manual pages with scdoc: AUTO, ON or OFF")
set_property(CACHE TQ_MAN_PAGES PROPERTY STRINGS AUTO ON OFF)

set(TQ_MAN_PROGRAMS "")
foreach(program msf-host msf-emulator msf-conform msf-station)
  if(TARGET ${program})
    list(APPEND TQ_MAN_PROGRAMS ${program})
  endif()
endforeach()

if(TQ_MAN_PROGRAMS AND NOT WIN32 AND NOT TQ_MAN_PAGES STREQUAL "OFF")
  # REQUIRED when ON, so that the check of scripts/install-deps.sh's table (tests/check_deps.py)
  # sees what a preset's configure needs.
  set(required "")
  if(TQ_MAN_PAGES STREQUAL "ON")
    set(required REQUIRED)
  endif()
  find_program(TQ_SCDOC scdoc DOC "scdoc, of the Debian package scdoc" ${required})
  if(NOT TQ_SCDOC)
    message(STATUS "scdoc not found: the manual pages are not built")
  else()
    set(pages "")
    foreach(program ${TQ_MAN_PROGRAMS})
      set(source ${PROJECT_SOURCE_DIR}/docs/man/${program}.1.scd)
      set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
      # scdoc dates the page from SOURCE_DATE_EPOCH when it is set, so a release is
      # reproducible. The page is not hyphenated (.nh), so no option name is broken across
      # lines (--jour-nal).
      add_custom_command(OUTPUT ${page}
                         COMMAND ${TQ_SCDOC} < ${source} > ${page}.scdoc
                         COMMAND sed -e "/^\\.TH /a .nh" ${page}.scdoc > ${page}
                         DEPENDS ${source}
                         COMMENT "Manual page ${program}(1)"
                         VERBATIM)
      list(APPEND pages ${page})
      set(TQ_MAN_PAGE_${program} ${page})
    endforeach()
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man)
    add_custom_target(tq_man_pages ALL DEPENDS ${pages})
    if(TQ_INSTALL_PROGRAMS)
      install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endif()
endif()
