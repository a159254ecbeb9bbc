# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The dyndesk authors

# The same commit gives the same files wherever and whenever it is built: the folders of the
# source and of the build are written as relative names into the debug information and into
# __FILE__, and generated files take their date from SOURCE_DATE_EPOCH, or when that is not set
# from the time of the commit being built; only a tree without its history falls back to the
# time of its top CMakeLists.txt (see below).
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${PROJECT_BINARY_DIR} NORMALIZE binary_dir_in_source)
if(NOT binary_dir_in_source)
  # Given last, so that it wins over the source folder's mapping.
  add_compile_options(-ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
endif()

# Seconds since 1970 for the dates that generated files show (the manual page's).
set(DYNDESK_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(NOT DYNDESK_SOURCE_DATE_EPOCH)
  find_package(Git QUIET)
  if(Git_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE DYNDESK_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
  endif()
endif()
if(NOT DYNDESK_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  # Neither is known (a source tree without its history): the top CMakeLists.txt's modification
  # time, not the clock's. It is the same for every build of one unpacked tree, but not a fixed
  # date: a fresh checkout or unpacking gives that file the time it was written.
  file(TIMESTAMP ${PROJECT_SOURCE_DIR}/CMakeLists.txt DYNDESK_SOURCE_DATE_EPOCH "%s" UTC)
endif()
