# The profile key's pass phrase is pasted into a C string literal: a quote would break the build
# and a backslash would silently change the key. Included by the build; run as a script
# (cmake -DPHRASE=... -P passphrase.cmake) it checks one value, for the tests.
function(pictexa_check_passphrase phrase)
  string(LENGTH "${phrase}" length)
  if(NOT length EQUAL 13 OR NOT phrase MATCHES "^[ -~]+$" OR phrase MATCHES "[\"\\\\]")
    message(FATAL_ERROR "PICTEXA_PASSPHRASE must be 13 printable ASCII characters without a quote (\") or backslash (\\)")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED PHRASE)
  pictexa_check_passphrase("${PHRASE}")
endif()
