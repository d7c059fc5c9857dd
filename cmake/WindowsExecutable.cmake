# tolmerik_windows_executable(<target> <script.rc.in> <manifest>)
# Makes <target> the Windows executable users install: its version information and application
# manifest (the resource script, configured with the project's version), and a PE header that
# claims Windows 7, the oldest system it runs on. A test checks the finished executable against
# that claim (cmake/CheckWindowsImports.cmake).
function(tolmerik_windows_executable target rc_template manifest)
  if(NOT WIN32)
    return()
  endif()
  get_filename_component(TOLMERIK_MANIFEST "${manifest}" ABSOLUTE)
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_exe.rc")
  configure_file("${rc_template}" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
  set_source_files_properties("${rc}" TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS "${TOLMERIK_MANIFEST}")
  # Windows 7 is 6.1. The linker's default (5.2) would claim systems the executable never ran on.
  target_link_options(${target} PRIVATE -Wl,--subsystem,windows:6.1 -Wl,--major-os-version,6
    -Wl,--minor-os-version,1)
  add_test(NAME ${target}_imports_exist_on_windows_7
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${target}> -DOBJDUMP=${CMAKE_OBJDUMP}
            -P "${CMAKE_SOURCE_DIR}/cmake/CheckWindowsImports.cmake")
  set_tests_properties(${target}_imports_exist_on_windows_7 PROPERTIES LABELS unit)
endfunction()
