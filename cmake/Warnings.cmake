# Warnings for the project's own targets (not for third-party sources built alongside).
add_library(tolmerik_warnings INTERFACE)
target_compile_options(tolmerik_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
if(TOLMERIK_WERROR)
  target_compile_options(tolmerik_warnings INTERFACE -Werror)
endif()
