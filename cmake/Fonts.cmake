# The interface's built-in faces, compiled into the program from the files of
# the Debian font packages that scripts/setup installs. Nothing is fetched at
# build time; a missing file stops the configure step with what to run.
set(CARTVALE_BUILTIN_FONTS
    "UI_SANS=/usr/share/fonts/opentype/inter/Inter-Regular.otf"
    "UI_STRONG=/usr/share/fonts/opentype/inter/Inter-SemiBold.otf"
    "ARCADE_DISPLAY=/usr/share/fonts/truetype/dotgothic16/DotGothic16-Regular.ttf")

set(CARTVALE_BUILTIN_FONT_DEFINITIONS "")
set(CARTVALE_BUILTIN_FONT_FILES "")
foreach(entry IN LISTS CARTVALE_BUILTIN_FONTS)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} is missing: run ./scripts/setup to install the font packages")
  endif()
  # The digest is part of the compile line, so a compiler cache never hands
  # back an object holding an older copy of the font.
  file(SHA256 "${file}" digest)
  list(APPEND CARTVALE_BUILTIN_FONT_DEFINITIONS
       "CARTVALE_FONT_${name}=\"${file}\"" "CARTVALE_FONT_${name}_SHA256=\"${digest}\"")
  list(APPEND CARTVALE_BUILTIN_FONT_FILES "${file}")
endforeach()
