# libFuzzer targets (clang, -DVALLIX_BUILD_FUZZ=ON).
#
#   vallix_add_fuzzer(<name> SOURCES ... [LIBS ...] [CORPUS <dir>])
# builds the fuzzer <name> and records it, with its seed corpus folder
# (default fuzz/corpus/<name>), in <build>/fuzz-targets.txt, which
# scripts/test.sh reads to run every fuzzer for a bounded time.
include_guard(GLOBAL)

set(VALLIX_FUZZ_LIST ${PROJECT_BINARY_DIR}/fuzz-targets.txt)
set_property(GLOBAL PROPERTY VALLIX_FUZZ_LINES "")
file(REMOVE ${VALLIX_FUZZ_LIST})

function(_vallix_write_fuzz_list)
  get_property(lines GLOBAL PROPERTY VALLIX_FUZZ_LINES)
  list(JOIN lines "\n" content)
  file(GENERATE OUTPUT ${VALLIX_FUZZ_LIST} CONTENT "${content}\n")
endfunction()

function(vallix_add_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_CORPUS)
    set(ARG_CORPUS ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  get_property(lines GLOBAL PROPERTY VALLIX_FUZZ_LINES)
  if(NOT lines)
    # Written once, after every fuzzer of the tree has been declared.
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _vallix_write_fuzz_list)
  endif()
  set_property(GLOBAL APPEND PROPERTY VALLIX_FUZZ_LINES "${name}\t$<TARGET_FILE:${name}>\t${ARG_CORPUS}")
endfunction()
