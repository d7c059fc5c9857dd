# tolmerik_embed_page(<target> <page-dir> <function>): the page-file table of <page-dir>, generated
# as host::<function>() and compiled into <target>. Adding or changing a page file regenerates it.
# The embedder is the command in the global property TOLMERIK_EMBED_COMMAND (made ready by the
# targets or files in TOLMERIK_EMBED_DEPENDS). The generated files are named after the target and
# the function, so that several embeds in one folder keep files of their own.
function(tolmerik_embed_page target page_dir function)
  get_property(command GLOBAL PROPERTY TOLMERIK_EMBED_COMMAND)
  get_property(depends GLOBAL PROPERTY TOLMERIK_EMBED_DEPENDS)
  set(stem "${CMAKE_CURRENT_BINARY_DIR}/${target}-${function}")
  get_property(taken GLOBAL PROPERTY TOLMERIK_EMBED_STEMS)
  if(stem IN_LIST taken)
    message(FATAL_ERROR "tolmerik_embed_page: ${target} already embeds a page as ${function}()")
  endif()
  set_property(GLOBAL APPEND PROPERTY TOLMERIK_EMBED_STEMS "${stem}")
  set(blob "${stem}.bin")
  set(source "${stem}.cc")
  file(GLOB_RECURSE page_files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${page_dir}/*")
  # The list of files, rewritten only when it changes, so that a removed file regenerates too.
  set(file_list "${stem}.files")
  string(REPLACE ";" "\n" listed "${page_dir}\n${page_files}\n")
  set(previous "")
  if(EXISTS "${file_list}")
    file(READ "${file_list}" previous)
  endif()
  if(NOT previous STREQUAL listed)
    file(WRITE "${file_list}" "${listed}")
  endif()
  add_custom_command(
    OUTPUT "${blob}" "${source}"
    COMMAND "${command}" "${page_dir}" "${blob}" "${source}" --function "${function}"
    DEPENDS ${depends} ${page_files} "${file_list}"
    COMMENT "Embedding the page files of ${page_dir}"
    VERBATIM)
  set_source_files_properties("${source}" PROPERTIES OBJECT_DEPENDS "${blob}")
  target_sources(${target} PRIVATE "${source}")
endfunction()
