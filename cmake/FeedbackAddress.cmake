# The feedback address goes into a mailto: address unencoded, so it must be a
# plain addr-spec: letters, digits, '.', '_', '+', '-' before one '@', a dotted
# host name after it. Anything else ('?', '&', '%', spaces, a second '@')
# could add header fields to the mail or end the address early.
#
# Included by src/CMakeLists.txt; also runs on its own as a script
# (cmake -DCARTVALE_FEEDBACK_ADDRESS=... -P FeedbackAddress.cmake), which is
# how the tests check the rule.
function(cartvale_check_feedback_address address)
  if(NOT address MATCHES "^[A-Za-z0-9._+-]+@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$")
    message(FATAL_ERROR "CARTVALE_FEEDBACK_ADDRESS \"${address}\" is not a plain e-mail address "
                        "(letters, digits, '.', '_', '+', '-' before one '@', a dotted host name after it)")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  cartvale_check_feedback_address("${CARTVALE_FEEDBACK_ADDRESS}")
endif()
