# Helpers for tests that need an X display (run under scripts/with-xvfb.sh;
# the Windows build's under Wine on that display).
#
#   vallix_gui_test(<test>...)   marks tests as GUI tests: label "gui", one at
#                                a time on the display, artifacts folder and
#                                helper paths in their environment.
#   vallix_gui_test_properties(<var>)  the same marks as a PROPERTIES list,
#                                for GoogleTest cases (vallix_add_test).
# Variables for add_test commands:
#   VALLIX_XDND_DROP    tests/gui/xdnd_drop.py (drops paths on a window)
#   VALLIX_SCREENSHOT   tests/gui/screenshot.sh NAME [WINDOW_ID] -> PNG
#   VALLIX_ARTIFACTS    <build>/artifacts, where screenshots go
#   VALLIX_RUN_EXE      how to start a built program: nothing natively,
#                       the Wine wrapper in the Windows build
include_guard(DIRECTORY)

get_filename_component(_vx_gui_dir "${CMAKE_CURRENT_LIST_DIR}/../tests/gui" ABSOLUTE)
set(VALLIX_XDND_DROP ${_vx_gui_dir}/xdnd_drop.py)
set(VALLIX_SCREENSHOT ${_vx_gui_dir}/screenshot.sh)
set(VALLIX_ARTIFACTS ${PROJECT_BINARY_DIR}/artifacts)
if(CMAKE_CROSSCOMPILING)
  set(VALLIX_RUN_EXE ${CMAKE_CROSSCOMPILING_EMULATOR})
else()
  set(VALLIX_RUN_EXE "")
endif()

# vallix_gui_test_properties(<var>): the same marks as properties for tests
# whose names are known only when ctest runs (GoogleTest cases): label, lock
# and limit, and the sanitizer's GTK suppressions. The window tests read no
# helper variables.
function(vallix_gui_test_properties var)
  set(properties LABELS gui RESOURCE_LOCK x_display TIMEOUT 300)
  if(VALLIX_SANITIZE)
    get_filename_component(supp "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../scripts/lsan.supp" ABSOLUTE)
    list(APPEND properties ENVIRONMENT "LSAN_OPTIONS=suppressions=${supp}:print_suppressions=0")
  endif()
  set(${var} ${properties} PARENT_SCOPE)
endfunction()

function(vallix_gui_test)
  foreach(test IN LISTS ARGN)
    set_property(TEST ${test} APPEND PROPERTY LABELS gui)
    # One window at a time: drops and typed keys go to whatever is on top.
    set_property(TEST ${test} APPEND PROPERTY RESOURCE_LOCK x_display)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
      "VALLIX_ARTIFACTS=${VALLIX_ARTIFACTS}"
      "VALLIX_XDND_DROP=${VALLIX_XDND_DROP}"
      "VALLIX_SCREENSHOT=${VALLIX_SCREENSHOT}"
      "VALLIX_RUN_EXE=${VALLIX_RUN_EXE}")
    if(VALLIX_SANITIZE)
      # GTK and its font stack keep caches until exit; not our leaks.
      get_filename_component(supp "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../scripts/lsan.supp" ABSOLUTE)
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
        "LSAN_OPTIONS=suppressions=${supp}:print_suppressions=0")
    endif()
    get_property(timeout TEST ${test} PROPERTY TIMEOUT)
    if(NOT timeout)
      set_property(TEST ${test} PROPERTY TIMEOUT 300)
    endif()
  endforeach()
endfunction()
