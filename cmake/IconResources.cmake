# target_icon_resources(<target> <script.rc>)
# Gives an executable the icons its resource script names (lines `<id> ICON "<file>"`, files
# relative to the script). Windows compiles the script itself; Linux, which has no resource
# section, links a table of the same files that platform/posix/icon.cc reads.
function(target_icon_resources target rc)
  get_filename_component(rc "${rc}" ABSOLUTE)
  get_filename_component(rc_dir "${rc}" DIRECTORY)
  file(STRINGS "${rc}" lines REGEX "^[0-9]+[ \t]+ICON[ \t]+\"[^\"]+\"")
  set(icons)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9]+[ \t]+ICON[ \t]+\"([^\"]+)\".*" "\\1" file "${line}")
    list(APPEND icons "${rc_dir}/${file}")
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${rc}")
  if(WIN32)
    target_sources(${target} PRIVATE "${rc}")
    set_source_files_properties("${rc}" TARGET_DIRECTORY ${target} PROPERTIES
      OBJECT_DEPENDS "${icons}" COMPILE_OPTIONS "--include-dir=${rc_dir}")
  else()
    set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_icon_resources.cc")
    add_custom_command(
      OUTPUT "${out}"
      COMMAND ${CMAKE_COMMAND} -DRC=${rc} -DOUT=${out} -P "${CMAKE_SOURCE_DIR}/cmake/EmbedIcons.cmake"
      DEPENDS "${rc}" ${icons} "${CMAKE_SOURCE_DIR}/cmake/EmbedIcons.cmake"
      COMMENT "Embedding the icon resources of ${target}")
    target_sources(${target} PRIVATE "${out}")
  endif()
endfunction()
