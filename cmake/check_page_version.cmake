# cmake -DEXPECTED=<version> -DPAGE_DIR=<ui dir> -P check_page_version.cmake
# The program's version is CMake's project version; the page's package files
# carry it too (npm needs one), and must agree so that no build ships two.
foreach(file package.json package-lock.json)
  file(READ "${PAGE_DIR}/${file}" text)
  string(JSON found ERROR_VARIABLE error GET "${text}" version)
  if(error)
    message(FATAL_ERROR "ui/${file} has no version that can be read: ${error}")
  elseif(NOT found STREQUAL EXPECTED)
    message(FATAL_ERROR
      "ui/${file} has version \"${found}\" but CMakeLists.txt says ${EXPECTED}; "
      "raise both with: bash scripts/raise-version.sh ${EXPECTED}")
  endif()
endforeach()
