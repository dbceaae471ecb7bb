# Warning flags for the project's own targets; applied PRIVATE so that they
# never leak to consumers of the library.
function(imagecodec_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow)
endfunction()
