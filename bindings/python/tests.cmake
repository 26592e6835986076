# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# The Python binding: its suite, and msf-conform grading python3 -m tq4715 (15 of 15), both
# with the package from this folder and the system's Python, which has python3-serial.
if(NOT TQ_BINDING_GRADED OR NOT TQ_BINDING_PYTHON)
  return()
endif()
set(tq_python_folder ${CMAKE_CURRENT_LIST_DIR})
# No __pycache__ in the source folder, which is installed as it stands.
set(tq_python_environment PYTHONPATH=${tq_python_folder} PYTHONDONTWRITEBYTECODE=1)

add_test(NAME binding_python COMMAND ${TQ_BINDING_PYTHON} ${tq_python_folder}/tests/test_binding.py)
set_tests_properties(binding_python PROPERTIES ENVIRONMENT
  "${tq_python_environment};TQ4715_MODULE=$<TARGET_FILE:Tq4715>;TQ4715_EMULATOR=$<TARGET_FILE:msf-emulator>;TQ4715_VERSION=${TQ_VERSION}")

tq_conform_binding(python
                   "${TQ_BINDING_PYTHON} -m tq4715 --deadline 3 --module @MODULE@ --port @PORT@")
set_tests_properties(conform_binding_python PROPERTIES ENVIRONMENT "${tq_python_environment}")
