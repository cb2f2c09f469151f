# A Windows build's tests run in one Wine prefix of the build tree. A test of its
# own makes it before them: tests started together would each wait for it, and
# the one that made it would say so on its standard error.
if(CMAKE_CROSSCOMPILING)
  add_test(NAME wine_prefix COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} cmd /c exit)
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix)
  quenlark_test_timeout(wine_prefix 120)
endif()

# Every test of the calling folder but the static checks waits for the prefix.
# Called last in a folder: CMake sets a test's properties only where it is added.
function(quenlark_tests_use_wine_prefix)
  if(NOT CMAKE_CROSSCOMPILING)
    return()
  endif()
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} LABELS labels)
    if(NOT "static" IN_LIST labels)
      set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED wine_prefix)
    endif()
  endforeach()
endfunction()
