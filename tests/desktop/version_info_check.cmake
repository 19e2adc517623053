# cmake -DFILE=<program.exe> -DVERSION=<x.y.z> -P version_info_check.cmake
# The program's VERSIONINFO carries the project version as its
# ProductVersion and FileVersion strings (UTF-16, as the resource stores a
# String entry: key, terminator, padding to a 4-byte boundary, the value).
function(utf16_hex text out)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "(..)" "\\100" hex "${hex}")
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

file(READ "${FILE}" content HEX)
foreach(key ProductVersion FileVersion)
  utf16_hex("${key}" k)
  utf16_hex("${VERSION}" v)
  string(FIND "${content}" "${k}0000${v}0000" at)
  string(FIND "${content}" "${k}00000000${v}0000" padded)
  if(at EQUAL -1 AND padded EQUAL -1)
    message(FATAL_ERROR "${FILE}: no ${key} \"${VERSION}\" in its VERSIONINFO")
  endif()
endforeach()
message(STATUS "${FILE}: ProductVersion and FileVersion are ${VERSION}")
