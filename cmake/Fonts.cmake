# The interface's built-in faces, compiled into the program from the files
# scripts/setup fetches (scripts/lib/fonts.sh, which checks the same digests).
# Nothing is fetched at build time; a missing or different file stops the
# configure step with what to run.
set(CARTVALE_FONT_DIR "${CMAKE_SOURCE_DIR}/.cache/fonts" CACHE PATH
    "Folder holding the built-in faces fetched by scripts/setup")
set(CARTVALE_BUILTIN_FONTS
    "UI_SANS=Inter_400Regular.ttf=a414b48aa577ef2c62ebb135341ddeef33ee26a4f5dc9f787f93c1aab08ebb50"
    "UI_STRONG=Inter_600SemiBold.ttf=f30e9d2574c3bec5144347ff965f9841c8f06857f0b7383000f8c9489a161841"
    "ARCADE_DISPLAY=PixelifySans_400Regular.ttf=4835fe7fdb13aad2c9081d1cb6b2317f244b299b7ec9c6c275aaf5d67dd3bad1")

set(CARTVALE_BUILTIN_FONT_DEFINITIONS "")
set(CARTVALE_BUILTIN_FONT_FILES "")
foreach(entry IN LISTS CARTVALE_BUILTIN_FONTS)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 file_name)
  list(GET parts 2 expected)
  set(file "${CARTVALE_FONT_DIR}/${file_name}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} is missing: run ./scripts/setup to fetch the built-in faces")
  endif()
  # The digest is part of the compile line, so a compiler cache never hands
  # back an object holding an older copy of the font.
  file(SHA256 "${file}" digest)
  if(NOT digest STREQUAL expected)
    message(FATAL_ERROR "${file} is not the expected face: run ./scripts/setup again")
  endif()
  list(APPEND CARTVALE_BUILTIN_FONT_DEFINITIONS
       "CARTVALE_FONT_${name}=\"${file}\"" "CARTVALE_FONT_${name}_SHA256=\"${digest}\"")
  list(APPEND CARTVALE_BUILTIN_FONT_FILES "${file}")
endforeach()
