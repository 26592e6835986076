# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# `cmake --install`: the host-facing headers, the module, our programs, the docs, a CMake
# package (find_package(Tq4715 CONFIG)) and a pkg-config file, all relative to the prefix.
include(CMakePackageConfigHelpers)

# Splits the installed FILE (relative to the prefix) into the file without its debug
# information and FILE.debug, which holds it, linked by name and checksum (.gnu_debuglink).
function(tq_install_split_debug file)
  install(CODE "
    set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\")
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug \${file} \${file}.debug
                    COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-unneeded
                            --add-gnu-debuglink=\${file}.debug \${file}
                    COMMAND_ERROR_IS_FATAL ANY)
    file(CHMOD \${file}.debug PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \${file}.debug)
    message(STATUS \"Split debug information: \${file}.debug\")")
endfunction()

# Strips the installed FILE (relative to the prefix) of everything it does not need to run.
function(tq_install_strip file)
  install(CODE "
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\"
                    COMMAND_ERROR_IS_FATAL ANY)")
endfunction()

install(FILES ${TQ_HOST_HEADERS} DESTINATION ${TQ_INSTALL_INCLUDEDIR})
install(TARGETS Tq4715 LIBRARY DESTINATION ${TQ_INSTALL_MODULEDIR})
if(TQ_SPLIT_DEBUG)
  tq_install_split_debug(${TQ_INSTALL_MODULEDIR}/${TQ_MODULE_FILE_NAME})
endif()
# The checked module beside the module, its debug information split off the same way.
install(TARGETS Tq4715-checked LIBRARY DESTINATION ${TQ_INSTALL_MODULEDIR})
if(TQ_SPLIT_DEBUG)
  tq_install_split_debug(${TQ_INSTALL_MODULEDIR}/${TQ_CHECKED_MODULE_FILE_NAME})
endif()

# Programs that exist on this platform; a release strips them (the module keeps its debug
# information in a file of its own).
if(TQ_BUILD_TOOLS AND TQ_INSTALL_PROGRAMS)
  foreach(program msf-host msf-emulator msf-conform msf-station)
    if(TARGET ${program})
      install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
      if(TQ_SPLIT_DEBUG)
        tq_install_strip(${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>)
      endif()
    endif()
  endforeach()
endif()

# The front page with the documents it links to, the licence that goes with every copy, the
# changelog and how to report a security problem.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/SECURITY.md
        DESTINATION ${TQ_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${TQ_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png" PATTERN "man" EXCLUDE)
if(EXISTS ${PROJECT_SOURCE_DIR}/examples)
  # The example hosts' sources, not the build file that builds them inside this project.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${TQ_INSTALL_DOCDIR}/examples
          FILES_MATCHING PATTERN "*.c" PATTERN "*.h")
  # The port's user as msf-host names it, which host_win32.c shares: beside it, to copy with it.
  install(FILES ${PROJECT_SOURCE_DIR}/serial/port_user_win32.h
          DESTINATION ${TQ_INSTALL_DOCDIR}/examples)
endif()
# The bindings for other languages, each with its example host and README, as they stand, for
# a host to copy or install from: not the build files that test them inside this project, nor
# what a build of them leaves in the folder.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/bindings/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tq4715/bindings
        PATTERN "CMakeLists.txt" EXCLUDE PATTERN "tests.cmake" EXCLUDE PATTERN ".*" EXCLUDE
        PATTERN "__pycache__" EXCLUDE
        PATTERN "*.pyc" EXCLUDE PATTERN "*.egg-info" EXCLUDE PATTERN "build" EXCLUDE
        PATTERN "dist" EXCLUDE PATTERN "*.exe" EXCLUDE PATTERN "*.dll" EXCLUDE PATTERN "*.o" EXCLUDE
        PATTERN "*.ppu" EXCLUDE PATTERN "*.so" EXCLUDE)
# The installed documents' links, mended to resolve where they are installed.
file(RELATIVE_PATH TQ_DOC_TO_HEADERS ${CMAKE_INSTALL_PREFIX}/${TQ_INSTALL_DOCDIR}
     ${CMAKE_INSTALL_PREFIX}/${TQ_INSTALL_INCLUDEDIR})
set(TQ_DOC_HEADERS)
foreach(header IN LISTS TQ_HOST_HEADERS)
  get_filename_component(name ${header} NAME)
  list(APPEND TQ_DOC_HEADERS ${name})
endforeach()
install(CODE "
  set(TQ_DOC_FOLDER \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TQ_INSTALL_DOCDIR}\")
  set(TQ_DOC_TO_HEADERS \"${TQ_DOC_TO_HEADERS}\")
  set(TQ_DOC_HEADERS \"${TQ_DOC_HEADERS}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/InstallDocs.cmake\")")

set(TQ_MODULE_PATH_IN_PREFIX ${TQ_INSTALL_MODULEDIR}/${TQ_MODULE_FILE_NAME})
set(TQ_CHECKED_MODULE_PATH_IN_PREFIX ${TQ_INSTALL_MODULEDIR}/${TQ_CHECKED_MODULE_FILE_NAME})
configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/Tq4715Config.cmake.in
  ${PROJECT_BINARY_DIR}/generated/Tq4715Config.cmake
  INSTALL_DESTINATION ${TQ_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR TQ_MODULE_PATH_IN_PREFIX TQ_CHECKED_MODULE_PATH_IN_PREFIX)
# Same major version; and, as a module loads only into a host of its own pointer size, the
# same pointer size.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/generated/Tq4715ConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/generated/Tq4715Config.cmake
              ${PROJECT_BINARY_DIR}/generated/Tq4715ConfigVersion.cmake
        DESTINATION ${TQ_INSTALL_CMAKEDIR})

# The pkg-config file. Installed to the prefix it was configured for, or staged with DESTDIR
# for a package of that prefix (/usr for the Debian packages), it names clean absolute paths of
# the prefix it is installed to; installed elsewhere (--prefix alone: the archives, a prefix
# that may move), it names them from its own folder, which pkg-config resolves. So one build
# serves the archive and the Debian package.
# Libs: what a host needs to load the module (dlopen: -ldl, empty where the C library has it).
if(CMAKE_DL_LIBS)
  set(TQ_PC_LIBS -l${CMAKE_DL_LIBS})
endif()
set(TQ_PC_PREFIX @TQ_PC_PREFIX@)  # the prefix it is installed to, filled in at install time
configure_file(${PROJECT_SOURCE_DIR}/cmake/tq4715.pc.in
               ${PROJECT_BINARY_DIR}/generated/absolute/tq4715.pc.in @ONLY)
file(RELATIVE_PATH TQ_PC_PREFIX ${CMAKE_INSTALL_PREFIX}/${TQ_INSTALL_PKGCONFIGDIR}
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" TQ_PC_PREFIX "\${pcfiledir}/${TQ_PC_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/tq4715.pc.in
               ${PROJECT_BINARY_DIR}/generated/relocatable/tq4715.pc @ONLY)
install(CODE "
  set(pc \"${PROJECT_BINARY_DIR}/generated/relocatable/tq4715.pc\")
  if(CMAKE_INSTALL_PREFIX STREQUAL \"${CMAKE_INSTALL_PREFIX}\" OR NOT \"\$ENV{DESTDIR}\" STREQUAL \"\")
    set(TQ_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(pc \"${PROJECT_BINARY_DIR}/generated/absolute/tq4715.pc\")
    configure_file(\"\${pc}.in\" \"\${pc}\" @ONLY)
  endif()
  file(INSTALL \"\${pc}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${TQ_INSTALL_PKGCONFIGDIR}\")")
