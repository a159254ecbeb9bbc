# Fails when a source file differs from what clang-format makes of it (the repo's .clang-format).
# Run as: cmake -DCLANG_FORMAT=<exe> -DSOURCE_DIR=<top> -P format_check.cmake
set(files)
foreach(dir app watch update settings log platform tests bench fuzz)
  file(GLOB_RECURSE found ${SOURCE_DIR}/${dir}/*.cpp ${SOURCE_DIR}/${dir}/*.h)
  list(APPEND files ${found})
endforeach()
execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${files}
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Files above are not clang-formatted; run clang-format -i on them.")
endif()
