# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# Windows version information for TARGET (a module or a program), from project(): the version,
# the product's name, and the file's own description, internal name and original file name.
function(tq_version_resource target description)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(TQ_RC_FILE_TYPE VFT_APP)
    set(suffix ${CMAKE_EXECUTABLE_SUFFIX})
  else()
    set(TQ_RC_FILE_TYPE VFT_DLL)
    set(suffix ${CMAKE_SHARED_MODULE_SUFFIX})
  endif()
  set(TQ_RC_DESCRIPTION ${description})
  set(TQ_RC_INTERNAL_NAME ${target})
  set(TQ_RC_FILE_NAME ${target}${suffix})
  set(resource ${PROJECT_BINARY_DIR}/generated/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${resource} @ONLY)
  target_sources(${target} PRIVATE ${resource})
  # For the test that reads it back.
  set_property(TARGET ${target} PROPERTY TQ_DESCRIPTION "${description}")
endfunction()
