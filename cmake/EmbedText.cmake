# korvex_embed_text(<output.cpp> <namespace> <name>=<file> ...)
# Turns text files (the page scripts) into string constants at build time.
function(korvex_embed_text output namespace)
  set(depends)
  set(args)
  foreach(pair IN LISTS ARGN)
    string(REPLACE "=" ";" parts "${pair}")
    list(GET parts 1 file)
    list(APPEND depends "${file}")
    list(APPEND args "${pair}")
  endforeach()
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DNAMESPACE=${namespace} "-DENTRIES=${args}"
            -P "${PROJECT_SOURCE_DIR}/cmake/embed_text_script.cmake"
    DEPENDS ${depends} "${PROJECT_SOURCE_DIR}/cmake/embed_text_script.cmake"
    COMMENT "Embedding page scripts"
    VERBATIM)
endfunction()
