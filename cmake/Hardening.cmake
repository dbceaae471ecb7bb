# The hardening that Debian builds its own packages with, for the optimised
# build that the package is made from: checked libc calls where a buffer's
# size is known at compile time, and a read-only table of imported symbols.
# Directory-wide, so it reaches the project's targets only, never a parent's.
if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  add_compile_definitions($<$<CONFIG:Release>:_FORTIFY_SOURCE=2>)
endif()
add_link_options($<$<CONFIG:Release>:LINKER:-z,relro,-z,now>)
