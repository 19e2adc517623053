# The product version: project(VERSION) is its only source. It reaches the
# window's label, the VERSIONINFO of both Windows programs, the installer
# and the packages. (The archive format's own version bytes are separate and
# never change with it.)
set(VALLIX_VERSION ${PROJECT_VERSION})
foreach(part MAJOR MINOR PATCH TWEAK)
  if("${PROJECT_VERSION_${part}}" STREQUAL "")
    set(VALLIX_VERSION_${part} 0)
  else()
    set(VALLIX_VERSION_${part} ${PROJECT_VERSION_${part}})
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
               ${PROJECT_BINARY_DIR}/generated/vallix/version.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.rc.in
               ${PROJECT_BINARY_DIR}/generated/vallix/version.rc @ONLY)
# The programs' manifests name the version too.
configure_file(${PROJECT_SOURCE_DIR}/desktop/resources/vallix_desktop.manifest.in
               ${PROJECT_BINARY_DIR}/generated/vallix/vallix_desktop.manifest @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/decryptor/vallix_win.manifest.in
               ${PROJECT_BINARY_DIR}/generated/vallix/vallix_win.manifest @ONLY)
