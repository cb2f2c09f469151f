# Test time limits. A Windows build's tests run under Wine, and on a host that
# cannot execute 32-bit x86 programs the 32-bit build's run under an emulator,
# many times slower: cmake/wine.sh says how many (1 where Wine runs natively;
# QUENLARK_TIME_FACTOR overrides it). Every test's own limit is a native host's
# times that factor, the same one the end-to-end driver scales its waits by.
set(QUENLARK_TIME_FACTOR 1)
if(DEFINED ENV{QUENLARK_TIME_FACTOR})
  set(QUENLARK_TIME_FACTOR $ENV{QUENLARK_TIME_FACTOR})
elseif(QUENLARK_WINEARCH)
  execute_process(
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/wine.sh time-factor ${QUENLARK_WINEARCH}
    OUTPUT_VARIABLE QUENLARK_TIME_FACTOR OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake/wine.sh time-factor ${QUENLARK_WINEARCH} failed")
  endif()
endif()
if(NOT QUENLARK_TIME_FACTOR MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "QUENLARK_TIME_FACTOR must be a whole number of 1 or more: '${QUENLARK_TIME_FACTOR}'")
endif()
if(NOT QUENLARK_TIME_FACTOR EQUAL 1)
  message(STATUS "Test time limits: ${QUENLARK_TIME_FACTOR} times a native host's")
endif()

# Gives TEST the limit of SECONDS on a native host, scaled by the factor.
function(quenlark_test_timeout test seconds)
  math(EXPR scaled "${seconds} * ${QUENLARK_TIME_FACTOR}")
  set_tests_properties(${test} PROPERTIES TIMEOUT ${scaled})
endfunction()
