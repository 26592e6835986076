# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# The Pascal binding, built with Debian's Free Pascal as an integrator builds it, and its
# tests: the unit's own cases on a scripted channel, the example host as a user runs it on
# msf-emulator, and msf-conform grading the example host, which must pass all 15 rows.
# Linux x86-64 native builds only: Debian's fpc has no units for the other targets, and a
# module built with a sanitizer cannot be loaded by a program built without one.
find_program(TQ_FPC fpc)
if(NOT TQ_FPC)
  message(STATUS "Pascal binding: no fpc (Debian's fp-compiler), not built or tested")
  return()
endif()
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT CMAKE_SIZEOF_VOID_P EQUAL 8
   OR CMAKE_CROSSCOMPILING OR TQ_SANITIZERS)
  return()
endif()

set(tq_pascal_source ${CMAKE_CURRENT_LIST_DIR})
set(tq_pascal_out ${CMAKE_BINARY_DIR}/bindings/pascal)
# Warnings are errors in the presets only, as for the C and C++ code.
set(tq_fpc_options -l- -v0 -vew -O2 -Fu${tq_pascal_source} -FU${tq_pascal_out}/units
    -FE${tq_pascal_out} $<$<BOOL:${CMAKE_COMPILE_WARNING_AS_ERROR}>:-Sew>)
add_custom_command(
  OUTPUT ${tq_pascal_out}/tqhost ${tq_pascal_out}/tq4715_test
  COMMAND ${CMAKE_COMMAND} -E make_directory ${tq_pascal_out}/units
  COMMAND ${TQ_FPC} ${tq_fpc_options} ${tq_pascal_source}/tqhost.pas
  COMMAND ${TQ_FPC} ${tq_fpc_options} ${tq_pascal_source}/tests/tq4715_test.pas
  DEPENDS ${tq_pascal_source}/Tq4715.pas ${tq_pascal_source}/tqhost.pas
          ${tq_pascal_source}/tests/tq4715_test.pas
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
# chattering line ends in seconds.
find_package(Python3 COMPONENTS Interpreter)
if(TARGET msf-conform AND Python3_Interpreter_FOUND)
  set(tq_host "${tq_pascal_out}/tqhost --deadline 3 @MODULE@ @PORT@")
  add_test(NAME conform_binding_pascal
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/conform_test.py grade
                   $<TARGET_FILE:msf-conform> --read "${tq_host} read @TRACK@"
                   --write "${tq_host} write @TRACK@ @TEXT@" --swipe-delay 0.3 --watchdog 20
                   --passes 15)
  # Timed rows: alone, as the other gradings run.
  set_tests_properties(conform_binding_pascal PROPERTIES RUN_SERIAL TRUE SKIP_RETURN_CODE 77)
endif()
