# Warnings for the project's own targets (not for third-party sources built alongside).
add_library(tolmerik_warnings INTERFACE)
# GCC 12 reports maybe-uninitialized falsely inside std::string and std::optional at -O2 (clang,
# which builds the fuzz targets, has no such warning).
target_compile_options(tolmerik_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
  $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
if(TOLMERIK_WERROR)
  target_compile_options(tolmerik_warnings INTERFACE -Werror)
endif()
