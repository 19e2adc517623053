# Platform code is chosen by file name: foo_win32.cpp on Windows, foo_posix.cpp elsewhere.
if(WIN32)
  set(VALLIX_PLATFORM_SUFFIX win32)
else()
  set(VALLIX_PLATFORM_SUFFIX posix)
endif()

# vallix_platform_sources(<target> <dir-relative base names...>)
# adds <base>_<suffix>.cpp for each base name; a WebAssembly build takes
# <base>_wasm.cpp instead where one exists.
function(vallix_platform_sources target)
  foreach(base IN LISTS ARGN)
    if(EMSCRIPTEN AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${base}_wasm.cpp)
      target_sources(${target} PRIVATE ${base}_wasm.cpp)
    else()
      target_sources(${target} PRIVATE ${base}_${VALLIX_PLATFORM_SUFFIX}.cpp)
    endif()
  endforeach()
endfunction()
