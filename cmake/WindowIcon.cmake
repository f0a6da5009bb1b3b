# Compiles icons/32x32.png, the size the window uses, into the `window_icon_asset`
# object library through the same step that embeds the page, so the packaging
# icons stay the one picture of the product mark.
set(KORVEX_WINDOW_ICON_PNG "${PROJECT_SOURCE_DIR}/icons/32x32.png")
set(KORVEX_WINDOW_ICON_CPP "${CMAKE_BINARY_DIR}/generated/window_icon_asset.cpp")
add_custom_command(
  OUTPUT "${KORVEX_WINDOW_ICON_CPP}"
  COMMAND embed-assets "${KORVEX_WINDOW_ICON_PNG}" "${KORVEX_WINDOW_ICON_CPP}" embedded_window_icon
  DEPENDS "${KORVEX_WINDOW_ICON_PNG}" embed-assets
  COMMENT "Embedding the window icon"
  VERBATIM)

add_library(window_icon_asset OBJECT "${KORVEX_WINDOW_ICON_CPP}")
target_link_libraries(window_icon_asset PRIVATE core)
