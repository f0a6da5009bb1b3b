# korvex_build_settings(<target> UPDATE_ENDPOINT <url> UPDATE_PUBKEY <base64>)
# Makes an object library holding one set of build-time values, so several
# executables can share every other object while differing in these values.
function(korvex_build_settings target)
  cmake_parse_arguments(ARG "" "UPDATE_ENDPOINT;UPDATE_PUBKEY" "" ${ARGN})
  set(KORVEX_SETTING_UPDATE_ENDPOINT "${ARG_UPDATE_ENDPOINT}")
  set(KORVEX_SETTING_UPDATE_PUBKEY "${ARG_UPDATE_PUBKEY}")
  set(out "${CMAKE_BINARY_DIR}/generated/${target}.cpp")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/build_settings.cpp.in" "${out}" @ONLY)
  add_library(${target} OBJECT "${out}")
  target_link_libraries(${target} PRIVATE core)
endfunction()
