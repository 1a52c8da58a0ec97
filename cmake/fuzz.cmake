# add_fuzz_test(NAME <name> TARGET <target> FUZZER <fuzzer.cpp> SOURCES <file>... [HEADERS <file>...]
#               [GLIB] MAX_LEN <bytes> SECONDS <seconds> SEEDS <folder>)
#
# Builds a libFuzzer target with clang (the main build may use another
# compiler) from the fuzzer and the project's sources it reads, with address
# and undefined-behaviour checks, and runs it for SECONDS as the test
# fuzz.<name> (label fuzz). New inputs go to a corpus folder in the build tree;
# the seeds in the source tree are only read. GLIB compiles and links against
# GLib. Without clang++ the target is left out, with a warning.
find_program(QUORL_FUZZ_CXX NAMES clang++-14 clang++)

function(add_fuzz_test)
  cmake_parse_arguments(FUZZ "GLIB" "NAME;TARGET;FUZZER;MAX_LEN;SECONDS;SEEDS" "SOURCES;HEADERS" ${ARGN})
  if(NOT QUORL_FUZZ_CXX)
    message(WARNING "clang++ not found: the fuzz target ${FUZZ_TARGET} is not built")
    return()
  endif()
  get_filename_component(program ${FUZZ_FUZZER} NAME_WE)
  set(binary ${CMAKE_CURRENT_BINARY_DIR}/${program})
  # Empty unless GLIB is given; an empty list adds no argument.
  set(glib_includes "$<$<BOOL:${FUZZ_GLIB}>:-I$<JOIN:$<TARGET_PROPERTY:PkgConfig::GLIB,INTERFACE_INCLUDE_DIRECTORIES>,;-I>>")
  set(glib_libraries "$<$<BOOL:${FUZZ_GLIB}>:$<TARGET_PROPERTY:PkgConfig::GLIB,INTERFACE_LINK_LIBRARIES>>")
  add_custom_command(OUTPUT ${binary}
    COMMAND ${QUORL_FUZZ_CXX} -std=c++2b -O1 -g -fno-omit-frame-pointer
      -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
      -I${PROJECT_SOURCE_DIR}/desktop/src -I${PROJECT_SOURCE_DIR}/desktop/framework/include
      "${glib_includes}" ${FUZZ_FUZZER} ${FUZZ_SOURCES} "${glib_libraries}" -o ${binary}
    DEPENDS ${FUZZ_FUZZER} ${FUZZ_SOURCES} ${FUZZ_HEADERS}
    COMMENT "Building the fuzz target ${program} with clang"
    VERBATIM COMMAND_EXPAND_LISTS)
  add_custom_target(${FUZZ_TARGET} ALL DEPENDS ${binary})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${program}_corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME fuzz.${FUZZ_NAME}
    COMMAND ${binary} -max_total_time=${FUZZ_SECONDS} -max_len=${FUZZ_MAX_LEN} -timeout=10 -rss_limit_mb=2048
      -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${program}- ${corpus} ${FUZZ_SEEDS})
  set_tests_properties(fuzz.${FUZZ_NAME} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()
