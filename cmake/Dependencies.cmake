# Every dependency as an imported target. All come from Debian packages that
# scripts/setup-debian.sh installs.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
# The MusicXML reader calls pugixml once or more for every node of a score;
# linked from the static archive of the same package, those are direct calls
# rather than calls through the shared library's table, which a load of a
# large score notices. The shared library stands in when there is no archive.
find_library(PUGIXML_ARCHIVE NAMES libpugixml.a HINTS ${PUGIXML_LIBRARY_DIRS})
if(PUGIXML_ARCHIVE)
  add_library(cantorello_pugixml STATIC IMPORTED GLOBAL)
  set_target_properties(cantorello_pugixml PROPERTIES
    IMPORTED_LOCATION "${PUGIXML_ARCHIVE}"
    INTERFACE_INCLUDE_DIRECTORIES "${PUGIXML_INCLUDE_DIRS}")
else()
  add_library(cantorello_pugixml INTERFACE IMPORTED GLOBAL)
  target_link_libraries(cantorello_pugixml INTERFACE PkgConfig::PUGIXML)
endif()
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(RTMIDI REQUIRED IMPORTED_TARGET rtmidi)
pkg_check_modules(FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
pkg_check_modules(SERIALPORT REQUIRED IMPORTED_TARGET libserialport)
# The version check fetches the release file over HTTPS.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(JACK IMPORTED_TARGET jack)
pkg_check_modules(ALSA IMPORTED_TARGET alsa)
find_package(GTest REQUIRED)
# The engraving tests read the page images.
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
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
