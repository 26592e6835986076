# Release archives (CPack): what `cmake --install` puts in the prefix, under one folder named
# Tq4715-VERSION-SYSTEM; a .tar.gz on Linux, a .zip on Windows. scripts/package.sh makes them.
if(WIN32)
  set(tq_os windows)
  set(tq_generator ZIP)
else()
  string(TOLOWER ${CMAKE_SYSTEM_NAME} tq_os)
  set(tq_generator TGZ)
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(tq_arch x86_64)
elseif(WIN32)
  set(tq_arch i686)
else()
  set(tq_arch i386)
endif()
set(TQ_PACKAGE_SYSTEM ${tq_os}-${tq_arch} CACHE STRING "The system in the archive's name")

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${TQ_PACKAGE_SYSTEM})
set(CPACK_GENERATOR ${tq_generator})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
# Fixed modes for the folders the install makes, whatever the packager's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
