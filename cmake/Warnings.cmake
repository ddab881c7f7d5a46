# vorna_warnings: an interface target every project target links for its warning flags.
add_library(vorna_warnings INTERFACE)
target_compile_options(vorna_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(VORNA_WERROR)
  target_compile_options(vorna_warnings INTERFACE -Werror)
endif()
