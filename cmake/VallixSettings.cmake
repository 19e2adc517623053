# Build values that every archive depends on. A build with other values
# cannot read archives written by this one, and the other way round.
set(VALLIX_VERIFIER_TEXT "VxChk1" CACHE STRING
    "6 ASCII characters encrypted under the user's key as the password check")
set(VALLIX_FORMAT_PASSWORD "VxKeyB" CACHE STRING
    "6 characters; their derived key encrypts each archive's key block")

string(LENGTH "${VALLIX_VERIFIER_TEXT}" _vx_len)
if(NOT _vx_len EQUAL 6 OR NOT VALLIX_VERIFIER_TEXT MATCHES "^[ -~]+$")
  message(FATAL_ERROR "VALLIX_VERIFIER_TEXT must be exactly 6 printable ASCII characters, got '${VALLIX_VERIFIER_TEXT}'")
endif()
string(LENGTH "${VALLIX_FORMAT_PASSWORD}" _vx_len)
if(NOT _vx_len EQUAL 6 OR NOT VALLIX_FORMAT_PASSWORD MATCHES "^[ -~]+$")
  message(FATAL_ERROR "VALLIX_FORMAT_PASSWORD must be exactly 6 printable ASCII characters, got '${VALLIX_FORMAT_PASSWORD}'")
endif()
if(VALLIX_VERIFIER_TEXT MATCHES "[\"\\\\]" OR VALLIX_FORMAT_PASSWORD MATCHES "[\"\\\\]")
  message(FATAL_ERROR "VALLIX_VERIFIER_TEXT and VALLIX_FORMAT_PASSWORD must not contain quotes or backslashes")
endif()
# A stub made with other values could not read the archive it carries: its
# mark names them (by digest) with the version.
string(SHA256 _vx_digest "${VALLIX_VERIFIER_TEXT}${VALLIX_FORMAT_PASSWORD}")
string(SUBSTRING "${_vx_digest}" 0 16 VALLIX_STUB_SETTINGS)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${PROJECT_BINARY_DIR}/generated/vallix/build_settings.h @ONLY)
