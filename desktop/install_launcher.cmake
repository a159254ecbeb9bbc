# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The dyndesk authors

# Run by `cmake --install`: writes the launcher entry with the full path of the installed link in
# Exec and TryExec, then installs it. Given DYNDESK_DESKTOP_IN, DYNDESK_DESKTOP_OUT, DYNDESK_BINDIR
# and DYNDESK_APPLICATIONS_DIR (the last two relative to the prefix, or absolute).
cmake_path(ABSOLUTE_PATH DYNDESK_BINDIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
           OUTPUT_VARIABLE bindir)
cmake_path(ABSOLUTE_PATH DYNDESK_APPLICATIONS_DIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
           OUTPUT_VARIABLE applications)
set(program "${bindir}/dyndesk")

# Exec: a path that holds a reserved character is quoted, with `"`, `$`, "`" and "\" escaped
# inside the quotes; "%" is doubled. Both keys are strings, whose own escape doubles "\".
set(exec "${program}")
if(exec MATCHES "[] \t\"'\\\\<>~|&;$*?#()`[]")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "\\" "\\\\" tryexec "${program}")

set(DYNDESK_DESKTOP_EXEC "${exec}")
set(DYNDESK_DESKTOP_TRYEXEC "${tryexec}")
configure_file("${DYNDESK_DESKTOP_IN}" "${DYNDESK_DESKTOP_OUT}" @ONLY)
file(INSTALL "${DYNDESK_DESKTOP_OUT}" DESTINATION "${applications}")
