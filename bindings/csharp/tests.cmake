# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# The C# binding: TqHost.exe and TqTests.exe built with Mono's mcs beside the module, the
# binding's own tests, and the example host graded by msf-conform, which it must pass in every
# row. Native Linux builds only: Mono loads the module into its own process, which a module
# built for another machine or with a sanitizer's or a fuzzer's runtime cannot join.
find_program(TQ_MCS mcs)
find_program(TQ_MONO mono)
if(NOT TQ_BUILD_TESTS OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR CMAKE_CROSSCOMPILING
   OR TQ_SANITIZERS OR TQ_BUILD_FUZZERS OR NOT TARGET Tq4715)
  return()
endif()
if(NOT TQ_MCS OR NOT TQ_MONO)
  message(STATUS "mcs or mono not found: the C# binding's tests are left out "
                 "(scripts/install-deps.sh test installs them)")
  return()
endif()

set(tq_cs_source ${CMAKE_CURRENT_LIST_DIR})
set(tq_cs_bin ${PROJECT_BINARY_DIR}/bin)
set(tq_mcs_flags -warn:4)
if(CMAKE_COMPILE_WARNING_AS_ERROR)
  list(APPEND tq_mcs_flags -warnaserror+)
endif()
foreach(program TqHost TqTests)
  add_custom_command(
    OUTPUT ${tq_cs_bin}/${program}.exe
    COMMAND ${TQ_MCS} ${tq_mcs_flags} -out:${tq_cs_bin}/${program}.exe
            ${tq_cs_source}/Tq4715.cs ${tq_cs_source}/${program}.cs
    DEPENDS ${tq_cs_source}/Tq4715.cs ${tq_cs_source}/${program}.cs
    COMMENT "Building ${program}.exe with mcs" VERBATIM)
endforeach()
add_custom_target(csharp_binding ALL DEPENDS ${tq_cs_bin}/TqHost.exe ${tq_cs_bin}/TqTests.exe)

# The layout check, every result code, the channel's exceptions and collections forced
# mid-transaction, through a scripted device.
add_test(NAME binding_csharp COMMAND ${TQ_MONO} ${tq_cs_bin}/TqTests.exe $<TARGET_FILE:Tq4715>)

if(NOT TARGET msf-emulator OR NOT TARGET msf-conform)
  return()
endif()
# Reads and writes through the emulated device, the exclusive open, the deadline and a cancel;
# its answers come 0.5 s late, so that the deadline and the cancel come first.
add_test(NAME binding_csharp_emulated
         COMMAND ${PROJECT_SOURCE_DIR}/tests/with_emulator.sh $<TARGET_FILE:msf-emulator>
                 --card 1002|1003 --swipe-delay 0.5 --
                 ${TQ_MONO} ${tq_cs_bin}/TqTests.exe $<TARGET_FILE:Tq4715> --port @PORT@)
set_tests_properties(binding_csharp_emulated PROPERTIES SKIP_RETURN_CODE 77)

# Every row of the kit, with the checked module: "15 pass" is the summary only when no row
# failed, warned, was skipped or timed out. A 3 s deadline, so that the chattering line ends
# in seconds.
set(tq_cs_host "${TQ_MONO} ${tq_cs_bin}/TqHost.exe --plugin @MODULE@ --port @PORT@ --deadline 3")
add_test(NAME conform_binding_csharp
         COMMAND $<TARGET_FILE:msf-conform> --read "${tq_cs_host} read @TRACK@"
                 --write "${tq_cs_host} write @TRACK@ @TEXT@" --swipe-delay 0.3 --watchdog 20)
# The rows judge the host's timing, so the grading runs alone, as the kit's others do.
set_tests_properties(conform_binding_csharp PROPERTIES PASS_REGULAR_EXPRESSION "\n15 pass\n"
                     RUN_SERIAL TRUE)
