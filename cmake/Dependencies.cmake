# Third-party pieces, all from Debian packages. The Windows cross build compiles GoogleTest,
# brotli and libsodium from source; nlohmann-json is header-only and is reached through a folder that holds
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
  pkg_check_modules(WEBKIT_EXTENSION IMPORTED_TARGET webkit2gtk-web-extension-4.1)
  # Xlib for the global shortcuts' key grabs; XTest for the tests that press keys.
  pkg_check_modules(X11 IMPORTED_TARGET x11)
  pkg_check_modules(XTST IMPORTED_TARGET xtst)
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
# libsodium (Ed25519 and BLAKE2b for update signatures) and, on Linux, libcurl (the HTTPS client).
if(WIN32)
  # libsodium from Debian's source package (see scripts/setup.sh): its portable C code, configured
  # here as its own build would configure it for x86_64 with GCC.
  if(NOT EXISTS "${TOLMERIK_SODIUM_SOURCE_DIR}/src/libsodium/include/sodium.h")
    message(FATAL_ERROR "libsodium source not found in ${TOLMERIK_SODIUM_SOURCE_DIR}; run scripts/setup.sh")
  endif()
  set(_sodium_include "${CMAKE_BINARY_DIR}/sodium-include")
  set(VERSION 1.0.18)
  set(SODIUM_LIBRARY_VERSION_MAJOR 10)
  set(SODIUM_LIBRARY_VERSION_MINOR 3)
  set(SODIUM_LIBRARY_MINIMAL_DEF "")
  configure_file("${TOLMERIK_SODIUM_SOURCE_DIR}/src/libsodium/include/sodium/version.h.in"
    "${_sodium_include}/sodium/version.h" @ONLY)
  # version.h finds export.h beside itself, as in an installed copy.
  configure_file("${TOLMERIK_SODIUM_SOURCE_DIR}/src/libsodium/include/sodium/export.h"
    "${_sodium_include}/sodium/export.h" COPYONLY)
  file(GLOB_RECURSE _sodium_sources "${TOLMERIK_SODIUM_SOURCE_DIR}/src/libsodium/*.c")
  add_library(tolmerik_sodium STATIC ${_sodium_sources})
  target_include_directories(tolmerik_sodium SYSTEM BEFORE PUBLIC "${_sodium_include}"
    "${TOLMERIK_SODIUM_SOURCE_DIR}/src/libsodium/include"
    PRIVATE "${_sodium_include}/sodium" "${TOLMERIK_SODIUM_SOURCE_DIR}/src/libsodium/include/sodium")
  target_compile_definitions(tolmerik_sodium PUBLIC SODIUM_STATIC PRIVATE CONFIGURED=1 NATIVE_LITTLE_ENDIAN=1
    HAVE_TI_MODE=1)
  target_link_libraries(tolmerik_sodium PUBLIC advapi32)
  add_library(tolmerik::sodium ALIAS tolmerik_sodium)
else()
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  add_library(tolmerik::sodium ALIAS PkgConfig::SODIUM)
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
  add_library(tolmerik::curl ALIAS PkgConfig::CURL)
endif()
include(GoogleTest)
