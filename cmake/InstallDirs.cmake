# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# Where `cmake --install` puts things (GNUInstallDirs), decided before the targets so that
# msf-host can find the installed module relative to itself.
include(GNUInstallDirs)

set(TQ_MODULE_FILE_NAME Tq4715${CMAKE_SHARED_MODULE_SUFFIX})
# The checked module, which a host loads instead of the module to have its channel checked.
set(TQ_CHECKED_MODULE_FILE_NAME Tq4715-checked${CMAKE_SHARED_MODULE_SUFFIX})
if(WIN32)
  # A Windows host finds the DLL beside its program.
  set(TQ_INSTALL_MODULEDIR ${CMAKE_INSTALL_BINDIR})
else()
  set(TQ_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/tq4715)
endif()
set(TQ_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/tq4715)
set(TQ_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/tq4715)
set(TQ_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tq4715)
set(TQ_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The installed module as seen from the installed programs, so the prefix can move.
file(RELATIVE_PATH TQ_MODULE_FROM_PROGRAMS ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${TQ_INSTALL_MODULEDIR}/${TQ_MODULE_FILE_NAME})
