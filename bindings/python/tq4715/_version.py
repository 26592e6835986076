# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# The project's version in Python's spelling (1.2.0-dev is 1.2.0.dev0); a test keeps it in
# step with CMakeLists.txt.
__version__ = "1.2.0.dev0"
