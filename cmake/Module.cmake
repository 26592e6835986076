# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# Flags for the code that goes into the plug-in module: no exceptions, no RTTI, nothing that
# needs the C++ runtime, and the hardening expected of a shared library.
add_library(tq_module_flags INTERFACE)
target_compile_options(tq_module_flags INTERFACE -fno-exceptions -fno-rtti -fvisibility=hidden
                       -fvisibility-inlines-hidden)
target_link_libraries(tq_module_flags INTERFACE tq_warnings)

if(NOT WIN32)
  # Windows x64 needs unwind data for every frame; ELF modules do without it.
  target_compile_options(tq_module_flags INTERFACE -fstack-protector-strong
                         -fno-asynchronous-unwind-tables)
  # Fortification needs optimisation, and the sanitizers bring checks of their own.
  if(NOT TQ_SANITIZERS)
    target_compile_options(tq_module_flags INTERFACE
                           $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
  endif()
endif()

# Links a MODULE target as the shipped plug-in: the one export list, nothing unresolved,
# full RELRO with immediate binding, a stack that is not executable, no C++ runtime. On
# Windows an optional second argument names the DLL's export file (default the module's).
function(tq_link_as_plugin target)
  set_target_properties(${target} PROPERTIES PREFIX "" LINKER_LANGUAGE C)
  if(WIN32)
    set(def ${PROJECT_SOURCE_DIR}/plugin/Tq4715.def)
    if(ARGC GREATER 1)
      set(def ${ARGV1})
    endif()
    target_sources(${target} PRIVATE ${def})
    # No link time in the PE header: the same sources give the same DLL.
    target_link_options(${target} PRIVATE -static-libgcc -Wl,--no-undefined
                        -Wl,--no-insert-timestamp)
  else()
    set(map ${PROJECT_SOURCE_DIR}/plugin/exports.map)
    # clang leaves a sanitizer's runtime to the program, so its symbols stay unresolved here.
    if(NOT (TQ_SANITIZERS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
      target_link_options(${target} PRIVATE -Wl,-z,defs)
    endif()
    target_link_options(${target} PRIVATE -Wl,--version-script=${map}
                        -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack -Wl,--as-needed
                        -static-libgcc)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  endif()
endfunction()
