# Tools that some tests need. A missing one never stops the configuration:
# the tests that need it are left out, with one line saying which tool is
# missing and which Debian package brings it (scripts/install-deps.sh test
# installs them all).

# imagecodec_find_test_program(VAR PROGRAM PACKAGE WHAT): finds PROGRAM into
# the cache variable VAR; when it is missing, says so and that WHAT is left out.
function(imagecodec_find_test_program var program package what)
  find_program(${var} ${program})
  if(NOT ${var})
    imagecodec_test_tool_missing("${program}" "${package}" "${what}")
  endif()
endfunction()

# imagecodec_test_tool_missing(TOOL PACKAGE WHAT): the same line for a tool
# found some other way (a CMake package, a Python module).
function(imagecodec_test_tool_missing tool package what)
  message(STATUS "${tool} not found (Debian package ${package}): ${what} left out")
endfunction()
