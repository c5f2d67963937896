# Every dependency as an imported target. All come from Debian packages that
# scripts/setup-debian.sh installs.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(RTMIDI REQUIRED IMPORTED_TARGET rtmidi)
pkg_check_modules(FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
pkg_check_modules(SERIALPORT REQUIRED IMPORTED_TARGET libserialport)
pkg_check_modules(JACK IMPORTED_TARGET jack)
pkg_check_modules(ALSA IMPORTED_TARGET alsa)
find_package(GTest REQUIRED)
find_package(benchmark QUIET)
if(TRUE)  # wxBase serves the settings store even without windows
  find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base adv html xml net)
  include(${wxWidgets_USE_FILE})
endif()
