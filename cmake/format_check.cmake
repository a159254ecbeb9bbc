# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The dyndesk authors

# Fails when a source file differs from what clang-format makes of it (the repo's .clang-format),
# or when a source, header, script or CMake file does not start with its licence and copyright
# lines (scripts/licence_headers.sh).
# Run as: cmake -DCLANG_FORMAT=<exe> -DSOURCE_DIR=<top> -P format_check.cmake
set(files)
foreach(dir app service watch update settings log platform tests bench fuzz)
  file(GLOB_RECURSE found ${SOURCE_DIR}/${dir}/*.cpp ${SOURCE_DIR}/${dir}/*.h)
  list(APPEND files ${found})
endforeach()
execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${files}
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE format_rc)
execute_process(COMMAND bash ${SOURCE_DIR}/scripts/licence_headers.sh --check
                RESULT_VARIABLE licence_rc)
if(NOT format_rc EQUAL 0)
  message(SEND_ERROR "Files above are not clang-formatted; run clang-format -i on them.")
endif()
if(NOT licence_rc EQUAL 0)
  message(SEND_ERROR "Files above lack their licence header; run scripts/licence_headers.sh --fix.")
endif()
