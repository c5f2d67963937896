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

# wxWidgets as two imported targets: wx::base (no windows: the settings store,
# files) and wx::gui (the windows).
function(cantorello_wx_target target)
  find_package(wxWidgets 3.2 REQUIRED COMPONENTS ${ARGN})
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set(_defs ${wxWidgets_DEFINITIONS})
  target_include_directories(${target} SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(${target} INTERFACE ${_defs})
  target_compile_options(${target} INTERFACE ${wxWidgets_CXX_FLAGS})
  target_link_libraries(${target} INTERFACE ${wxWidgets_LIBRARIES})
  unset(wxWidgets_FOUND CACHE)
endfunction()
cantorello_wx_target(wx::base base xml net)
cantorello_wx_target(wx::gui core base adv html xml net)
