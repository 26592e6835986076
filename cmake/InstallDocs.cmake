# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# Run by `cmake --install` after the documents, the examples and the headers are in place:
# makes every relative link of the installed Markdown documents resolve where they are
# installed. A link to a host-facing header (plugin/device_record.h) points to the installed
# header (include/tq4715/device_record.h); a link to a file that only the source tree holds
# (emulator/device.cpp) becomes its text, which names that file.
#   TQ_DOC_FOLDER      the installed document folder, DESTDIR and prefix included
#   TQ_DOC_TO_HEADERS  the installed headers' folder, relative to TQ_DOC_FOLDER
#   TQ_DOC_HEADERS     the host-facing headers' file names

# The document FILE with its broken links mended in place.
function(tq_mend_links file)
  file(READ "${file}" text)
  get_filename_component(folder "${file}" DIRECTORY)
  string(REGEX MATCHALL "\\[[^]]*\\]\\([^)]*\\)" links "${text}")
  list(REMOVE_DUPLICATES links)
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\[([^]]*)\\]\\(([^)#]*)(#[^)]*)?\\)$" "\\1" label "${link}")
    string(REGEX REPLACE "^\\[([^]]*)\\]\\(([^)#]*)(#[^)]*)?\\)$" "\\2" target "${link}")
    if(target STREQUAL "" OR target MATCHES "^[a-z][a-z0-9+.-]*:")
      continue()  # an anchor in the same document, or a URL
    endif()
    get_filename_component(resolved "${target}" ABSOLUTE BASE_DIR "${folder}")
    if(EXISTS "${resolved}")
      continue()
    endif()
    get_filename_component(name "${target}" NAME)
    list(FIND TQ_DOC_HEADERS "${name}" at)  # not IN_LIST: a policy the install script lacks
    if(at GREATER_EQUAL 0)
      get_filename_component(header "${TQ_DOC_FOLDER}/${TQ_DOC_TO_HEADERS}/${name}" ABSOLUTE)
      file(RELATIVE_PATH header "${folder}" "${header}")
      set(mended "[`tq4715/${name}`](${header})")
    else()
      set(mended "${label}")
    endif()
    string(REPLACE "${link}" "${mended}" text "${text}")
  endforeach()
  file(WRITE "${file}" "${text}")
endfunction()

file(GLOB_RECURSE documents "${TQ_DOC_FOLDER}/*.md")
foreach(document IN LISTS documents)
  tq_mend_links("${document}")
endforeach()
