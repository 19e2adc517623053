# Hardening of the Release builds (the packages). Linux: fortified libc
# calls, stack protector, position-independent programs, full RELRO and
# immediate binding. Windows: ASLR with high-entropy addresses and DEP, set
# in the PE headers. scripts/check-package.sh reads them back.
include_guard(GLOBAL)

set(_vx_release "$<CONFIG:Release>")
if(EMSCRIPTEN)
  # The page runs in the browser's sandbox: nothing to set.
elseif(WIN32)
  add_link_options("$<${_vx_release}:-Wl,--dynamicbase,--nxcompat,--high-entropy-va>")
elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_definitions("$<${_vx_release}:_FORTIFY_SOURCE=2>")
  add_compile_options("$<${_vx_release}:-fstack-protector-strong>"
                      "$<${_vx_release}:-fPIE>")
  add_link_options("$<${_vx_release}:-pie>" "$<${_vx_release}:-Wl,-z,relro,-z,now>")
endif()
