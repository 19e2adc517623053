include_guard(GLOBAL)

# The page is one file a recipient loads (under 650 KB), so each of its
# libraries says what it is built for: the cipher and the compressor for
# speed (O3), the rest for size (Os). emcc takes -Os over a later -O3, so the
# release flags carry no level of their own there.
if(EMSCRIPTEN)
  string(REGEX REPLACE "-O[0-9s]" "" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")
  string(REGEX REPLACE "-O[0-9s]" "" CMAKE_C_FLAGS_RELEASE "${CMAKE_C_FLAGS_RELEASE}")
  # The link's own passes over the whole module.
  string(APPEND CMAKE_EXE_LINKER_FLAGS_RELEASE " -O3")
endif()
# vallix_page_speed(TARGET LEVEL [HOT SOURCE...]): TARGET's code at -LEVEL in
# the page, but the HOT sources (those every restored byte passes through)
# at -O3.
function(vallix_page_speed target level)
  if(NOT EMSCRIPTEN)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "HOT")
  if(NOT arg_HOT)
    target_compile_options(${target} PRIVATE "$<$<CONFIG:Release>:-${level}>")
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(source IN_LIST arg_HOT)
      set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS "$<$<CONFIG:Release>:-O3>")
    else()
      set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS "$<$<CONFIG:Release>:-${level}>")
    endif()
  endforeach()
endfunction()
