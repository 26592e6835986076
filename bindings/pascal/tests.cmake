# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# The Pascal binding, built with Debian's Free Pascal as an integrator builds it, and its
# tests: the unit's own cases on a scripted channel, the example host as a user runs it on
# msf-emulator, and msf-conform grading the example host, which must pass all 15 rows.
#
# Linux x86-64: tqhost and the tests, native. Debian ships Free Pascal's run-time units for
# Linux only; with its source (fpc-source) the run-time units for Win64 are compiled here in a
# second, and tqhost.exe with them: the Linux build compiles the Windows channel too, and the
# mingw-x86_64 build grades tqhost.exe under Wine. A module built with a sanitizer cannot be
# loaded by a program built without one, and Debian's fpc has no units for the other Linux
# targets: those builds leave the binding out.
find_program(TQ_FPC fpc)
if(NOT TQ_FPC)
  message(STATUS "Pascal binding: no fpc (Debian's fp-compiler), not built or tested")
  return()
endif()
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8 OR TQ_SANITIZERS
   OR NOT (CMAKE_SYSTEM_NAME STREQUAL "Linux" OR WIN32)
   OR (CMAKE_CROSSCOMPILING AND NOT WIN32))
  return()
endif()

set(tq_pascal_source ${CMAKE_CURRENT_LIST_DIR})
set(tq_pascal_out ${CMAKE_BINARY_DIR}/bindings/pascal)
set(tq_pascal_sources ${tq_pascal_source}/Tq4715.pas ${tq_pascal_source}/tqhost.pas
                      ${tq_pascal_source}/tests/tq4715_test.pas)
# Warnings are errors in the presets only, as for the C and C++ code.
set(tq_fpc_options -l- -v0 -vew -O2 -Fu${tq_pascal_source}
    $<$<BOOL:${CMAKE_COMPILE_WARNING_AS_ERROR}>:-Sew>)

# Win64: the run-time units from Debian's fpc-source, then tqhost.exe against them alone.
execute_process(COMMAND ${TQ_FPC} -iV OUTPUT_VARIABLE tq_fpc_version
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(tq_fpc_rtl /usr/share/fpcsrc/${tq_fpc_version}/rtl)
if(EXISTS ${tq_fpc_rtl}/win64/system.pp)
  set(tq_win64 ${tq_pascal_out}/win64)
  set(tq_rtl_paths)
  foreach(folder inc x86_64 win win/wininc win64 objpas objpas/sysutils objpas/classes common
                 charmaps)
    list(APPEND tq_rtl_paths -Fi${tq_fpc_rtl}/${folder} -Fu${tq_fpc_rtl}/${folder})
  endforeach()
  # The run-time units' own warnings are Free Pascal's, not ours: they go to rtl/messages.txt
  # (-Fe), which names the error too when one fails. -n: without fpc.cfg, which names the
  # Linux units.
  set(tq_rtl_build ${TQ_FPC} -Twin64 -Px86_64 -n -l- -Sg ${tq_rtl_paths} -Fu${tq_win64}/rtl
      -FU${tq_win64}/rtl -Fe${tq_win64}/rtl/messages.txt)
  add_custom_command(
    OUTPUT ${tq_win64}/tqhost.exe
    COMMAND ${CMAKE_COMMAND} -E make_directory ${tq_win64}/rtl ${tq_win64}/units
    COMMAND ${tq_rtl_build} -Us ${tq_fpc_rtl}/win64/system.pp
    COMMAND ${tq_rtl_build} ${tq_fpc_rtl}/win64/sysinit.pp
    COMMAND ${tq_rtl_build} ${tq_fpc_rtl}/win64/windows.pp
    COMMAND ${tq_rtl_build} ${tq_fpc_rtl}/win/sysutils.pp
    COMMAND ${tq_rtl_build} ${tq_fpc_rtl}/inc/fpintres.pp
    COMMAND ${TQ_FPC} -Twin64 -Px86_64 ${tq_fpc_options} -Fu${tq_win64}/rtl -FU${tq_win64}/units
            -FE${tq_win64} ${tq_pascal_source}/tqhost.pas
    DEPENDS ${tq_pascal_sources}
    COMMENT "Building the Pascal binding's tqhost.exe for Win64 with fpc"
    VERBATIM COMMAND_EXPAND_LISTS)
  add_custom_target(tq_pascal_win64 ALL DEPENDS ${tq_win64}/tqhost.exe)
elseif(WIN32)
  message(STATUS "Pascal binding: no ${tq_fpc_rtl} (Debian's fpc-source), no tqhost.exe")
endif()

if(WIN32)
  # tqhost.exe under Wine on msf-emulator through a COM port, as the C example is
  # (examples/CMakeLists.txt): reads, writes, the device's failures, refused modules, output
  # that cannot be delivered, from a folder whose name the ANSI code page cannot spell.
  if(TARGET tq_pascal_win64 AND TQ_BUILD_TESTS AND TQ_LINUX_EMULATOR)
    set(tq_checks ${PROJECT_SOURCE_DIR}/tests)
    add_test(NAME binding_pascal_host_wine
             COMMAND ${tq_checks}/example_host_check.sh ${tq_checks}/with_emulator.sh
                     ${TQ_LINUX_EMULATOR} $<TARGET_FILE_NAME:Tq4715>
                     ${CMAKE_CROSSCOMPILING_EMULATOR} ${tq_win64}/tqhost.exe
             WORKING_DIRECTORY $<TARGET_FILE_DIR:Tq4715>)
    set_tests_properties(binding_pascal_host_wine PROPERTIES
                         ENVIRONMENT "TQ_COM=com9;TQ_TEST_MODULES=${CMAKE_BINARY_DIR}/test-modules"
                         SKIP_RETURN_CODE 77 TIMEOUT 300 RUN_SERIAL TRUE
                         FIXTURES_REQUIRED wine_server)
  endif()
  # tqhost.exe under Wine, graded by the Linux build's msf-conform on the rows where a Windows
  # host's port handling differs, as the C hosts are (tests/conform_tests.cmake).
  find_package(Python3 COMPONENTS Interpreter)
  if(TARGET tq_pascal_win64 AND TQ_BUILD_TESTS AND TQ_LINUX_EMULATOR
     AND Python3_Interpreter_FOUND)
    get_filename_component(tq_linux_bin ${TQ_LINUX_EMULATOR} DIRECTORY)
    set(tq_host "${CMAKE_CROSSCOMPILING_EMULATOR} ${tq_win64}/tqhost.exe --deadline 3")
    set(tq_host "${tq_host} $<TARGET_FILE:Tq4715-checked> @COM@")
    add_test(NAME conform_binding_pascal_wine
             COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/conform_test.py grade
                     ${tq_linux_bin}/msf-conform --wine-com COM8 --swipe-delay 0.3 --watchdog 60
                     --repeat 1 --only late-status,hang-up,exclusive,release,cancel
                     --read "${tq_host} read @TRACK@" --write "${tq_host} write @TRACK@ @TEXT@")
    set_tests_properties(conform_binding_pascal_wine PROPERTIES SKIP_RETURN_CODE 77
                         RUN_SERIAL TRUE FIXTURES_REQUIRED wine_server)
  endif()
  return()
endif()

add_custom_command(
  OUTPUT ${tq_pascal_out}/tqhost ${tq_pascal_out}/tq4715_test
  COMMAND ${CMAKE_COMMAND} -E make_directory ${tq_pascal_out}/units
  COMMAND ${TQ_FPC} ${tq_fpc_options} -FU${tq_pascal_out}/units -FE${tq_pascal_out}
          ${tq_pascal_source}/tqhost.pas
  COMMAND ${TQ_FPC} ${tq_fpc_options} -FU${tq_pascal_out}/units -FE${tq_pascal_out}
          ${tq_pascal_source}/tests/tq4715_test.pas
  DEPENDS ${tq_pascal_sources}
  COMMENT "Building the Pascal binding with fpc"
  VERBATIM COMMAND_EXPAND_LISTS)
add_custom_target(tq_pascal ALL DEPENDS ${tq_pascal_out}/tqhost ${tq_pascal_out}/tq4715_test)

if(NOT TQ_BUILD_TESTS)
  return()
endif()
set(tq_test_modules ${CMAKE_BINARY_DIR}/test-modules)

# Layout check, every result code as ETq4715Error, a read and a write on the wire, refusals.
add_test(NAME binding_pascal
         COMMAND ${tq_pascal_out}/tq4715_test $<TARGET_FILE:Tq4715> ${tq_test_modules})
# The same check at compile time: a record or table a slot short, or 4 bytes off, stops fpc.
add_test(NAME binding_pascal_layout
         COMMAND ${tq_pascal_source}/tests/layout_check.sh ${TQ_FPC} ${tq_pascal_source}/Tq4715.pas)

# The example host against msf-emulator as a user runs it, on the checks the C example
# passes: reads and writes of each track, the device's failures, refused modules, a port in
# use, output that cannot be delivered. With the checked module, any fault aborts it.
if(TARGET msf-emulator)
  set(tq_checks ${PROJECT_SOURCE_DIR}/tests)
  foreach(module Tq4715 Tq4715-checked)
    add_test(NAME binding_pascal_host_${module}
             COMMAND ${tq_checks}/example_host_check.sh ${tq_checks}/with_emulator.sh
                     $<TARGET_FILE:msf-emulator> $<TARGET_FILE:${module}> ${tq_pascal_out}/tqhost)
    set_tests_properties(binding_pascal_host_${module} PROPERTIES
                         ENVIRONMENT "TQ_TEST_MODULES=${tq_test_modules};TQ4715_CHECK=abort"
                         SKIP_RETURN_CODE 77 TIMEOUT 300)
  endforeach()
endif()

# msf-conform grades the example host: 15 rows, every one a pass. A 3 s deadline, so that the
# chattering line ends in seconds. bindings/CMakeLists.txt defines the grading for every
# binding (tq_conform_binding); included on its own, this file registers the same test.
set(tq_host "${tq_pascal_out}/tqhost --deadline 3 @MODULE@ @PORT@")
if(COMMAND tq_conform_binding)
  if(TQ_BINDING_GRADED)
    tq_conform_binding(pascal "${tq_host}")
  endif()
else()
  find_package(Python3 COMPONENTS Interpreter)
  if(TARGET msf-conform AND Python3_Interpreter_FOUND)
    add_test(NAME conform_binding_pascal
             COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/conform_test.py grade
                     $<TARGET_FILE:msf-conform> --read "${tq_host} read @TRACK@"
                     --write "${tq_host} write @TRACK@ @TEXT@" --swipe-delay 0.3 --watchdog 20
                     --all-pass 15)
    # Timed rows: alone, as the other gradings run.
    set_tests_properties(conform_binding_pascal PROPERTIES RUN_SERIAL TRUE TIMEOUT 300)
  endif()
endif()
