# Third-party pieces, all from Debian packages. The Windows cross build compiles GoogleTest and
# brotli from source; nlohmann-json is header-only and is reached through a folder that holds
# nothing but its headers, so the cross compiler never sees the build machine's /usr/include.
find_package(Threads REQUIRED)

set(TOLMERIK_JSON_INCLUDE "${CMAKE_BINARY_DIR}/json-include")
file(MAKE_DIRECTORY "${TOLMERIK_JSON_INCLUDE}")
if(NOT EXISTS "${TOLMERIK_JSON_INCLUDE}/nlohmann")
  file(CREATE_LINK /usr/include/nlohmann "${TOLMERIK_JSON_INCLUDE}/nlohmann" SYMBOLIC)
endif()
add_library(tolmerik_json INTERFACE)
target_include_directories(tolmerik_json SYSTEM INTERFACE "${TOLMERIK_JSON_INCLUDE}")

if(WIN32)
  set(CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS} -static -static-libgcc -static-libstdc++")
  # GoogleTest from the sources Debian's googletest package installs.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  set(TOLMERIK_BENCHMARKS OFF)
else()
  find_package(GTest REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GTK3 IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT IMPORTED_TARGET webkit2gtk-4.1)
  if(TOLMERIK_BENCHMARKS)
    find_package(benchmark REQUIRED)
  endif()
endif()
# brotli's decoder: from Debian's source package (see scripts/setup.sh) where the build compiles it
# itself: the Windows cross build, which has no package, and the fuzz build, whose fuzzer must see
# inside the decoder to steer damaged streams through it.
if(WIN32 OR TOLMERIK_FUZZ)
  if(NOT EXISTS "${TOLMERIK_BROTLI_SOURCE_DIR}/c/dec/decode.c")
    message(FATAL_ERROR "brotli source not found in ${TOLMERIK_BROTLI_SOURCE_DIR}; run scripts/setup.sh")
  endif()
  file(GLOB _brotli_sources "${TOLMERIK_BROTLI_SOURCE_DIR}/c/common/*.c" "${TOLMERIK_BROTLI_SOURCE_DIR}/c/dec/*.c")
  add_library(tolmerik_brotlidec STATIC ${_brotli_sources})
  target_include_directories(tolmerik_brotlidec SYSTEM PUBLIC "${TOLMERIK_BROTLI_SOURCE_DIR}/c/include")
  add_library(tolmerik::brotlidec ALIAS tolmerik_brotlidec)
else()
  pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
  add_library(tolmerik::brotlidec ALIAS PkgConfig::BROTLIDEC)
endif()
include(GoogleTest)
