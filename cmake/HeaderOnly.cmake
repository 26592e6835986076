# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# Header-only libraries (CLI11, nlohmann-json) for every target. A Windows cross build takes
# the build machine's headers when the target's root has no package of its own, but not
# through the package's CMake files: those put all of /usr/include on the include path, and
# its C library headers would stand in front of the cross compiler's. Only the library's own
# folder is copied into the build tree and put on the path instead.
#   tq_header_only(PACKAGE TARGET HEADER)  e.g. tq_header_only(CLI11 CLI11::CLI11 CLI/CLI.hpp)
function(tq_header_only package target header)
  if(TARGET ${target})
    return()
  endif()
  find_package(${package} CONFIG QUIET)
  if(TARGET ${target})
    return()
  endif()
  if(NOT CMAKE_CROSSCOMPILING)
    find_package(${package} CONFIG REQUIRED)
    return()
  endif()
  find_path(TQ_${package}_INCLUDE_DIR ${header} PATHS /usr/include /usr/local/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  string(REGEX REPLACE "/.*" "" folder "${header}")
  set(copy ${PROJECT_BINARY_DIR}/header-only/${package})
  file(COPY ${TQ_${package}_INCLUDE_DIR}/${folder} DESTINATION ${copy})
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} SYSTEM INTERFACE ${copy})
endfunction()
