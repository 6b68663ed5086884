# Every outside library comes from Debian's packages (see ./test.sh for the list).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)

pkg_check_modules(SDL REQUIRED IMPORTED_TARGET sdl)
pkg_check_modules(SDL_IMAGE REQUIRED IMPORTED_TARGET SDL_image)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
# OpenSubdiv (Debian's libosd-dev) ships no pkg-config file: the CPU library and its headers.
find_library(OSD_CPU_LIBRARY osdCPU REQUIRED)
find_path(OSD_INCLUDE_DIR opensubdiv/far/topologyRefiner.h REQUIRED)
add_library(OpenSubdiv::osdCPU UNKNOWN IMPORTED)
set_target_properties(OpenSubdiv::osdCPU PROPERTIES IMPORTED_LOCATION "${OSD_CPU_LIBRARY}"
                      INTERFACE_INCLUDE_DIRECTORIES "${OSD_INCLUDE_DIR}")

if(MORIVA_WITH_PLAYER)
  pkg_check_modules(SDL_TTF REQUIRED IMPORTED_TARGET SDL_ttf)
  pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
  # The story scripts.
  pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
  # Sound: the mixer, and Ogg Vorbis for the music streamer and the sample sounds' encoder.
  pkg_check_modules(SDL_MIXER REQUIRED IMPORTED_TARGET SDL_mixer)
  pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET vorbisfile vorbisenc vorbis ogg)
  # FLAC sounds are decoded by libFLAC (and the tests' FLAC files encoded by it); ALSA only
  # for its error handler, which is kept quiet while SDL looks for a device.
  pkg_check_modules(FLAC REQUIRED IMPORTED_TARGET flac)
  pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
  # Xlib only for the window tests' close request (WM_DELETE_WINDOW).
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
  set(OpenGL_GL_PREFERENCE LEGACY)
  find_package(OpenGL REQUIRED)
endif()

if(MORIVA_WITH_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(MORIVA_WITH_BENCH)
  find_package(benchmark REQUIRED)
endif()
