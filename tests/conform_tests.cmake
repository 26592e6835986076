# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# msf-conform against hosts: msf-host and the example pass every row; a small test host that
# leaves out one duty at a time fails exactly that duty's row and passes the others. Each
# host and each duty is a test of its own, so that they run side by side; short delays, and
# only the rows a host must fail and some it must pass, except for the whole kit on msf-host.
set(tq_conform ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/conform_test.py)

# Under Wine (the Windows presets): msf-host.exe and host_win32.exe, graded by the Linux
# build's msf-conform beside the msf-emulator TQ_LINUX_EMULATOR names (skipped without it),
# on the rows where a Windows host's port handling differs.
if(WIN32 AND Python3_Interpreter_FOUND AND TQ_LINUX_EMULATOR)
  get_filename_component(tq_linux_bin ${TQ_LINUX_EMULATOR} DIRECTORY)
  set(tq_wine grade ${tq_linux_bin}/msf-conform --wine-com COM8 --swipe-delay 0.3 --watchdog 60
      --repeat 1 --only late-status,hang-up,exclusive,release,cancel)
  set(exe "${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:msf-host> --port @COM@")
  add_test(NAME conform_msf_host_wine
           COMMAND ${tq_conform} ${tq_wine} --read "${exe} read @TRACK@"
                   --write "${exe} write @TRACK@ @TEXT@")
  set(exe "${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:host_win32> $<TARGET_FILE:Tq4715> @COM@")
  add_test(NAME conform_host_win32_wine
           COMMAND ${tq_conform} ${tq_wine} --read "${exe} read @TRACK@"
                   --write "${exe} write @TRACK@ @TEXT@")
  set_tests_properties(conform_msf_host_wine conform_host_win32_wine PROPERTIES
                       SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
  # msf-host.exe and host_win32.exe keep each other off one port, whichever starts first.
  set(exe "${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:msf-host> --port @COM@")
  set(other "${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:host_win32> $<TARGET_FILE:Tq4715> @COM@")
  add_test(NAME conform_two_hosts_wine
           COMMAND ${tq_conform} grade ${tq_linux_bin}/msf-conform --wine-com COM8 --watchdog 60
                   --repeat 2 --only exclusive --read "${exe} read @TRACK@"
                   --other-read "${other} read @TRACK@")
  set_tests_properties(conform_two_hosts_wine PROPERTIES SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
endif()

# Under qemu-user (the ARM presets) every byte time is the emulator's, not the line's, and a
# sanitizer slows each program several times over: the kit's timing checks belong to the plain
# native builds, which grade the same sources.
if(NOT TARGET msf-conform OR NOT Python3_Interpreter_FOUND OR TQ_SANITIZERS
   OR (CMAKE_CROSSCOMPILING_EMULATOR AND NOT WIN32))
  return()
endif()

add_executable(conform_host conform_host.c)
target_include_directories(conform_host PRIVATE ${PROJECT_SOURCE_DIR}/plugin)
target_link_libraries(conform_host PRIVATE ${CMAKE_DL_LIBS})
target_compile_options(conform_host PRIVATE -Wall -Wextra -Wpedantic)
add_dependencies(conform_host Tq4715 Tq4715-checked)

set(tq_quick --swipe-delay 0.3 --watchdog 20)
# msf-host with a short deadline, so that the chattering line ends in seconds.
set(tq_msf_host "$<TARGET_FILE:msf-host> --deadline 3 --port @PORT@ --plugin @MODULE@")
set(tq_templates_msf_host --read "${tq_msf_host} read @TRACK@"
                          --write "${tq_msf_host} write @TRACK@ @TEXT@")
set(tq_posix "$<TARGET_FILE:host_posix> @MODULE@ @PORT@")
set(tq_templates_posix --read "${tq_posix} read @TRACK@" --write "${tq_posix} write @TRACK@ @TEXT@")

add_test(NAME conform_msf_host
         COMMAND ${tq_conform} grade $<TARGET_FILE:msf-conform> ${tq_templates_msf_host} ${tq_quick})
# The example's deadline is its own 30 s: the chattering line is left to a test of its own.
add_test(NAME conform_host_posix
         COMMAND ${tq_conform} grade $<TARGET_FILE:msf-conform> ${tq_templates_posix} ${tq_quick}
                 --skip chatter=conform_host_posix_chatter)
add_test(NAME conform_host_posix_chatter
         COMMAND ${tq_conform} grade $<TARGET_FILE:msf-conform> ${tq_templates_posix} --only chatter
                 --watchdog 40)

# Each duty left out, the row it fails, and the rows it must still pass.
set(tq_passing stale-input,late-status,purge,release)
set(tq_duties
    "flush stale-input late-status,purge"
    "quiet late-status stale-input,purge"
    "deadline chatter stale-input"
    "lock exclusive ${tq_passing}"
    "whole-write whole-write ${tq_passing}"
    "raw raw-line ${tq_passing}"
    "purge purge stale-input,late-status,release"
    "unit slow-swipe ${tq_passing}"
    "signals cancel ${tq_passing}"
    "read-size checked ${tq_passing}"
    "alone release stale-input,late-status,purge")
set(tq_test_host "$<TARGET_FILE:conform_host> --without")
foreach(duty_case IN LISTS tq_duties)
  separate_arguments(duty_case)
  list(GET duty_case 0 duty)
  list(GET duty_case 1 row)
  list(GET duty_case 2 others)
  set(host "${tq_test_host} ${duty} @MODULE@ @PORT@")
  add_test(NAME conform_without_${duty}
           COMMAND ${tq_conform} grade $<TARGET_FILE:msf-conform> --read "${host} read @TRACK@"
                   --write "${host} write @TRACK@ @TEXT@" --swipe-delay 0.3 --watchdog 4
                   --only ${row},${others} --fails ${row})
endforeach()

# The reports' shapes, --rerun-failed and the seed, on the test host that cannot purge.
set(tq_no_purge "${tq_test_host} purge @MODULE@ @PORT@")
add_test(NAME conform_reports
         COMMAND ${tq_conform} reports $<TARGET_FILE:msf-conform>
                 ${CMAKE_CURRENT_SOURCE_DIR}/conform_report.schema.json
                 --read "${tq_no_purge} read @TRACK@" --write "${tq_no_purge} write @TRACK@ @TEXT@"
                 ${tq_quick})
set_tests_properties(conform_reports PROPERTIES SKIP_RETURN_CODE 77)

# The rows judge the host's timing against the line's and their own bounds (the watchdog, the
# swipe), and late-status needs the emulated device to answer a flush within the host's quiet
# wait (10 ms for msf-host). Beside other suites on a small machine (valgrind, the browser) the
# device's thread can wake later than that, so the gradings run alone.
get_property(tq_conform_tests DIRECTORY PROPERTY TESTS)
list(FILTER tq_conform_tests INCLUDE REGEX "^conform_")
set_tests_properties(${tq_conform_tests} PROPERTIES RUN_SERIAL TRUE)
