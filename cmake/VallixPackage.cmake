# What a release installs, and the packages CPack makes of it:
#   native (Debian):  vallix_<version>_amd64.deb
#   Windows:          vallix-<version>-win64.zip, plus the NSIS script that
#                     scripts/package.sh hands to makensis
# The command-line program `vallix` goes in too once its target exists.
# Programs are stripped at link time (VALLIX_STRIP), not by CPack: the POSIX
# vallix_desktop carries its stub appended after the ELF image, which strip
# would cut off.
include_guard(GLOBAL)

set(VALLIX_DIST_DIR ${PROJECT_SOURCE_DIR}/dist CACHE PATH "where the packages are written")
set(_vx_res ${PROJECT_SOURCE_DIR}/desktop/resources)
set(_vx_gen ${PROJECT_BINARY_DIR}/package)
set(_vx_programs vallix_desktop)
if(TARGET vallix)
  list(APPEND _vx_programs vallix)
endif()

# The browser page (web/, built with emcmake), when the release brings one.
set(VALLIX_WEB_PAGE "" CACHE FILEPATH "vallix.html to ship beside the programs")
set(_vx_page "")
if(VALLIX_WEB_PAGE AND EXISTS ${VALLIX_WEB_PAGE})
  set(_vx_page ${VALLIX_WEB_PAGE})
endif()

set(CPACK_PACKAGE_NAME vallix)
set(CPACK_PACKAGE_VENDOR "The Vallix developers")
set(CPACK_PACKAGE_VERSION ${VALLIX_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file encryptor with a Japanese drop window")
set(CPACK_PACKAGE_CONTACT "The Vallix developers <vallix@example.org>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_OUTPUT_FILE_PREFIX ${VALLIX_DIST_DIR})
set(CPACK_STRIP_FILES OFF)
set(CPACK_SOURCE_GENERATOR "")

# The other system's stub beside vallix, where sfx --target finds it (cli/):
# the .deb's Windows stub from the release's Windows build, the Windows
# zip's and installer's Linux stub from its Linux build.
set(_vx_other_stub "")
if(TARGET vallix AND WIN32 AND VALLIX_LINUX_STUB)
  set(_vx_other_stub ${VALLIX_LINUX_STUB})
elseif(TARGET vallix AND NOT WIN32 AND VALLIX_WINDOWS_STUB)
  set(_vx_other_stub ${VALLIX_WINDOWS_STUB})
endif()

if(WIN32)
  install(TARGETS ${_vx_programs} RUNTIME DESTINATION .)
  if(_vx_other_stub)
    install(FILES ${_vx_other_stub} DESTINATION . RENAME vallix_win)
  endif()
  # Notepad of every Windows version shows it right: CRLF, and the .in file
  # starts with a UTF-8 byte order mark.
  configure_file(${_vx_res}/README.txt.in ${_vx_gen}/README.txt @ONLY NEWLINE_STYLE CRLF)
  # The licence and the notices of what the static programs contain, as
  # .txt files with CRLF for the same reason.
  foreach(pair "LICENSE;LICENSE.txt" "THIRD-PARTY-NOTICES.txt;THIRD-PARTY-NOTICES.txt")
    list(GET pair 0 _vx_from)
    list(GET pair 1 _vx_to)
    configure_file(${PROJECT_SOURCE_DIR}/${_vx_from} ${_vx_gen}/${_vx_to}.copy COPYONLY)
    file(READ ${_vx_gen}/${_vx_to}.copy _vx_text)
    string(REPLACE "\n" "\r\n" _vx_text "${_vx_text}")
    file(WRITE ${_vx_gen}/${_vx_to} "${_vx_text}")
  endforeach()
  # The security notes and the user guide as plain text, Japanese first like
  # README.txt, with its byte order mark and CRLF.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  foreach(pair "security.md;SECURITY.txt" "user-guide.md;USER-GUIDE.txt")
    list(GET pair 0 _vx_from)
    list(GET pair 1 _vx_to)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/${_vx_from})
    execute_process(
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/release_text.py
              ${PROJECT_SOURCE_DIR}/docs/${_vx_from} ${_vx_gen}/${_vx_to} --windows
      RESULT_VARIABLE _vx_rc)
    if(NOT _vx_rc EQUAL 0)
      message(FATAL_ERROR "release_text.py failed on docs/${_vx_from}")
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/scripts/release_text.py)
  install(FILES ${_vx_gen}/README.txt ${_vx_gen}/LICENSE.txt ${_vx_gen}/THIRD-PARTY-NOTICES.txt
                ${_vx_gen}/SECURITY.txt ${_vx_gen}/USER-GUIDE.txt DESTINATION .)
  if(_vx_page)
    install(FILES ${_vx_page} DESTINATION . RENAME vallix.html)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME vallix-${VALLIX_VERSION}-win64)

  # The installer script, with paths and version filled in. makensis is run
  # by scripts/package.sh on the built programs.
  if(TARGET vallix)
    set(VALLIX_NSIS_CLI_EXE $<TARGET_FILE:vallix>)
  else()
    set(VALLIX_NSIS_CLI_EXE "")
  endif()
  set(VALLIX_NSIS_PAGE "${_vx_page}")
  set(VALLIX_NSIS_LINUX_STUB "${_vx_other_stub}")
  set(VALLIX_NSIS_OUTFILE ${VALLIX_DIST_DIR}/vallix-${VALLIX_VERSION}-win64-setup.exe)
  configure_file(${_vx_res}/vallix.nsi.in ${_vx_gen}/vallix.nsi.cfg @ONLY)
  file(GENERATE OUTPUT ${_vx_gen}/vallix.nsi INPUT ${_vx_gen}/vallix.nsi.cfg)
else()
  include(GNUInstallDirs)
  install(TARGETS ${_vx_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(_vx_other_stub)
    # lib/vallix from the program's prefix, whatever the system's libdir.
    install(FILES ${_vx_other_stub} DESTINATION lib/vallix RENAME vallix_win.exe)
  endif()
  install(FILES ${_vx_res}/vallix_desktop.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${_vx_res}/vallix.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
  # AppStream: what software centres show. The release's date is that of its
  # CHANGELOG.md entry.
  set(VALLIX_APPSTREAM_ID org.example.vallix)
  file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md _vx_release REGEX "^## ${VALLIX_VERSION} \\(")
  string(REGEX REPLACE ".*\\(([0-9-]+)\\).*" "\\1" VALLIX_RELEASE_DATE "${_vx_release}")
  if(NOT VALLIX_RELEASE_DATE MATCHES "^[0-9]+-[0-9]+-[0-9]+$")
    message(FATAL_ERROR "CHANGELOG.md has no dated entry for ${VALLIX_VERSION}")
  endif()
  configure_file(${_vx_res}/vallix.metainfo.xml.in ${_vx_gen}/${VALLIX_APPSTREAM_ID}.metainfo.xml @ONLY)
  install(FILES ${_vx_gen}/${VALLIX_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  if(_vx_page)
    install(FILES ${_vx_page} DESTINATION ${CMAKE_INSTALL_DATADIR}/vallix RENAME vallix.html)
  endif()
  foreach(n 16 24 32 48 64 128 256)
    set(dir ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${n}x${n})
    install(FILES ${_vx_res}/icons/vallix-${n}.png DESTINATION ${dir}/apps RENAME vallix.png)
    install(FILES ${_vx_res}/icons/vallix-${n}.png DESTINATION ${dir}/mimetypes
            RENAME application-x-vallix-archive.png)
  endforeach()

  # Debian keeps manual pages and changelogs compressed (gzip -n: no name or
  # time inside, so the same input gives the same package).
  find_program(VALLIX_GZIP gzip REQUIRED)
  configure_file(${_vx_res}/vallix_desktop.1.in ${_vx_gen}/vallix_desktop.1 @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cli/vallix.1.in ${_vx_gen}/vallix.1 @ONLY)
  # The Debian changelog is made from CHANGELOG.md, whose newest entry must
  # be this version.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_command(
    OUTPUT ${_vx_gen}/changelog
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/debian_changelog.py
            ${PROJECT_SOURCE_DIR}/CHANGELOG.md "${CPACK_PACKAGE_CONTACT}" ${_vx_gen}/changelog
            ${VALLIX_VERSION}
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/scripts/debian_changelog.py
    VERBATIM)
  add_custom_command(
    OUTPUT ${_vx_gen}/vallix_desktop.1.gz ${_vx_gen}/vallix.1.gz ${_vx_gen}/changelog.gz
    COMMAND ${VALLIX_GZIP} -9nf -k ${_vx_gen}/vallix_desktop.1 ${_vx_gen}/vallix.1
            ${_vx_gen}/changelog
    DEPENDS ${_vx_gen}/vallix_desktop.1 ${_vx_gen}/vallix.1 ${_vx_gen}/changelog)
  add_custom_target(vallix_package_docs ALL
    DEPENDS ${_vx_gen}/vallix_desktop.1.gz ${_vx_gen}/vallix.1.gz ${_vx_gen}/changelog.gz
            ${_vx_gen}/copyright)
  install(FILES ${_vx_gen}/vallix_desktop.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  if(TARGET vallix)
    install(FILES ${_vx_gen}/vallix.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  # Debian's machine-readable copyright file: the project's licence from
  # LICENSE, and zlib's for the page's core when the page is shipped.
  set(_vx_page_arg "")
  if(_vx_page)
    set(_vx_page_arg --page)
  endif()
  add_custom_command(
    OUTPUT ${_vx_gen}/copyright
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/third_party_notices.py copyright
            ${_vx_res}/copyright.in ${PROJECT_SOURCE_DIR}/LICENSE ${_vx_gen}/copyright ${_vx_page_arg}
    DEPENDS ${_vx_res}/copyright.in ${PROJECT_SOURCE_DIR}/LICENSE
            ${PROJECT_SOURCE_DIR}/scripts/third_party_notices.py
    VERBATIM)
  # Completion where bash-completion and zsh look for it.
  install(FILES ${PROJECT_SOURCE_DIR}/cli/completion/vallix.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vallix)
  install(FILES ${PROJECT_SOURCE_DIR}/cli/completion/_vallix
          DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
  install(FILES ${_vx_gen}/copyright ${_vx_gen}/changelog.gz
                ${PROJECT_SOURCE_DIR}/docs/security.md ${PROJECT_SOURCE_DIR}/docs/user-guide.md
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vallix)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The summary line, then this as the long description.
  set(CPACK_PACKAGE_DESCRIPTION
"Vallix compresses and encrypts the files and folders dropped on its window
under a password into one .vxar archive, or into a self-extracting program
(built on Linux, a Linux program; vallix sfx --target windows makes one for
Windows), and restores an archive dropped on it (or opened from the file
manager) beside itself.")
endif()

include(CPack)
