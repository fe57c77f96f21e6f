# Every library the system links, one per role. Each comes from a Debian
# package that scripts/setup installs.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
# libzip's CMake package names tools Debian ships separately; pkg-config suffices.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
find_package(LibArchive REQUIRED)
find_package(CURL REQUIRED)
find_package(SDL2 REQUIRED)
find_package(OpenGL REQUIRED)
find_package(ALSA REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(Fontconfig REQUIRED)
find_package(Freetype REQUIRED)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(UDEV REQUIRED IMPORTED_TARGET libudev)

find_path(TL_EXPECTED_INCLUDE_DIR tl/expected.hpp REQUIRED)
add_library(cartvale_expected INTERFACE)
target_include_directories(cartvale_expected SYSTEM INTERFACE ${TL_EXPECTED_INCLUDE_DIR})

find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)
add_library(cartvale_stb INTERFACE)
target_include_directories(cartvale_stb SYSTEM INTERFACE ${STB_INCLUDE_DIR})

# Debian ships Dear ImGui 1.86 as one static archive that already holds the
# SDL2 and OpenGL3 back ends and the FreeType font builder.
find_path(IMGUI_INCLUDE_DIR imgui.h PATH_SUFFIXES imgui REQUIRED)
find_library(IMGUI_LIBRARY NAMES libimgui.a imgui REQUIRED)
# Debian's ImGui builds its fonts with the system's stb (stb_truetype, stb_rect_pack).
find_library(STB_LIBRARY NAMES stb REQUIRED)
add_library(cartvale_imgui INTERFACE)
target_include_directories(cartvale_imgui SYSTEM INTERFACE ${IMGUI_INCLUDE_DIR}
                                                        ${IMGUI_INCLUDE_DIR}/backends)
target_link_libraries(cartvale_imgui INTERFACE ${IMGUI_LIBRARY} ${STB_LIBRARY} SDL2::SDL2 OpenGL::GL
                                               Freetype::Freetype ${CMAKE_DL_LIBS})
