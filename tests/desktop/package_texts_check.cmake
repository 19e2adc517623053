# The Windows zip's text files as Notepad reads them: CRLF line ends only,
# the README names both programs, the page and the guide; the README, the
# security notes and the guide start with a byte order mark and put Japanese
# first.
#   cmake -DDIR=<build>/package -DVERSION=<version> -P package_texts_check.cmake
foreach(name README.txt LICENSE.txt SECURITY.txt USER-GUIDE.txt)
  file(READ ${DIR}/${name} hex HEX)
  # Every LF (0a) follows a CR (0d): no bare LF anywhere.
  string(REGEX MATCHALL "([0-9a-f][0-9a-f])" bytes "${hex}")
  set(previous "")
  set(lines 0)
  foreach(byte IN LISTS bytes)
    if(byte STREQUAL "0a")
      if(NOT previous STREQUAL "0d")
        message(FATAL_ERROR "${name}: a line ends without CR (line ${lines})")
      endif()
      math(EXPR lines "${lines} + 1")
    endif()
    set(previous ${byte})
  endforeach()
  if(lines LESS 5)
    message(FATAL_ERROR "${name}: only ${lines} lines")
  endif()
  message(STATUS "${name}: ${lines} lines, all CRLF")
endforeach()

file(READ ${DIR}/README.txt readme)
foreach(needed "vallix_desktop.exe" "vallix.exe" "vallix.html" "vallix-${VERSION}.html"
               "SECURITY.txt" "USER-GUIDE.txt")
  string(FIND "${readme}" "${needed}" at)
  if(at LESS 0)
    message(FATAL_ERROR "README.txt does not name ${needed}")
  endif()
endforeach()

# (file, a Japanese line, the English line it must come before)
foreach(triple "README.txt;[日本語];[English]"
               "SECURITY.txt;Vallix アーカイブが守るもの、守らないもの;What a Vallix archive protects"
               "USER-GUIDE.txt;Vallix 利用ガイド;Vallix user guide")
  list(GET triple 0 name)
  list(GET triple 1 japanese)
  list(GET triple 2 english)
  file(READ ${DIR}/${name} head LIMIT 3 HEX)
  if(NOT head STREQUAL "efbbbf")
    message(FATAL_ERROR "${name}: no UTF-8 byte order mark")
  endif()
  file(READ ${DIR}/${name} text)
  string(FIND "${text}" "${japanese}" ja)
  string(FIND "${text}" "${english}" en)
  if(ja LESS 0 OR en LESS 0 OR NOT ja LESS en)
    message(FATAL_ERROR "${name}: not Japanese first (${ja}, ${en})")
  endif()
  # Read as text, not as Markdown.
  string(FIND "${text}" "**" bold)
  string(FIND "${text}" "](" link)
  if(bold GREATER_EQUAL 0 OR link GREATER_EQUAL 0)
    message(FATAL_ERROR "${name}: Markdown marks left")
  endif()
  message(STATUS "${name}: byte order mark, Japanese first")
endforeach()
