# Builds the page (ui/) with Vite into <build>/dist, after checking that its
# package files carry the project's version, and compiles every file of it,
# Brotli-compressed, into the `page_assets` object library. The page is rebuilt
# whenever a file under ui/ changes; the gateway origin is baked into the bundle,
# which is why each build tree has a dist/ of its own.
set(KORVEX_UI_DIR "${PROJECT_SOURCE_DIR}/ui")
set(KORVEX_DIST_DIR "${CMAKE_BINARY_DIR}/dist")

find_program(NPM_EXECUTABLE npm REQUIRED)

# Page sources are listed by the file system: they are not compiled by CMake,
# only watched so that an edit rebuilds the page (ui/build/ holds the code that
# runs while the page is built, such as its content policy).
file(GLOB_RECURSE KORVEX_UI_SOURCES CONFIGURE_DEPENDS
  "${KORVEX_UI_DIR}/src/*" "${KORVEX_UI_DIR}/styles/*" "${KORVEX_UI_DIR}/public/*"
  "${KORVEX_UI_DIR}/build/*")
list(APPEND KORVEX_UI_SOURCES
  "${KORVEX_UI_DIR}/index.html" "${KORVEX_UI_DIR}/vite.config.ts" "${KORVEX_UI_DIR}/tsconfig.json")

# npm writes node_modules/.package-lock.json on every install; build trees share
# ui/node_modules, so they share this output too and install only when the
# lock file is newer.
set(KORVEX_NPM_INSTALLED "${KORVEX_UI_DIR}/node_modules/.package-lock.json")
add_custom_command(
  OUTPUT "${KORVEX_NPM_INSTALLED}"
  COMMAND ${NPM_EXECUTABLE} ci --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY "${KORVEX_UI_DIR}"
  DEPENDS "${KORVEX_UI_DIR}/package-lock.json"
  COMMENT "Installing the page's packages"
  VERBATIM)

add_custom_command(
  OUTPUT "${CMAKE_BINARY_DIR}/page.stamp"
  COMMAND ${CMAKE_COMMAND} "-DEXPECTED=${PROJECT_VERSION}" "-DPAGE_DIR=${KORVEX_UI_DIR}"
          -P "${PROJECT_SOURCE_DIR}/cmake/check_page_version.cmake"
  COMMAND ${CMAKE_COMMAND} -E env
          "KORVEX_DIST_DIR=${KORVEX_DIST_DIR}"
          "VITE_KORVEX_GATEWAY_URL=${KORVEX_GATEWAY_URL}"
          "VITE_KORVEX_WEBSITE=${KORVEX_WEBSITE}"
          "VITE_KORVEX_BENCH_STATUS_REFRESH_MS=${KORVEX_BENCH_STATUS_REFRESH_MS}"
          ${NPM_EXECUTABLE} run --silent build
  COMMAND ${CMAKE_COMMAND} -E touch "${CMAKE_BINARY_DIR}/page.stamp"
  WORKING_DIRECTORY "${KORVEX_UI_DIR}"
  DEPENDS ${KORVEX_UI_SOURCES} "${KORVEX_UI_DIR}/package.json" "${KORVEX_UI_DIR}/package-lock.json"
          "${PROJECT_SOURCE_DIR}/cmake/check_page_version.cmake" "${KORVEX_NPM_INSTALLED}"
  COMMENT "Building the page"
  VERBATIM)

set(KORVEX_PAGE_ASSETS_CPP "${CMAKE_BINARY_DIR}/generated/page_assets_table.cpp")
add_custom_command(
  OUTPUT "${KORVEX_PAGE_ASSETS_CPP}"
  COMMAND embed-assets "${KORVEX_DIST_DIR}" "${KORVEX_PAGE_ASSETS_CPP}"
  DEPENDS "${CMAKE_BINARY_DIR}/page.stamp" embed-assets
  COMMENT "Embedding the page"
  VERBATIM)

add_library(page_assets OBJECT "${KORVEX_PAGE_ASSETS_CPP}")
target_link_libraries(page_assets PRIVATE core)
