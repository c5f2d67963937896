# Where `cmake --install` puts the program, and the Debian package made of
# it (scripts/package.sh):
#   <prefix>/bin                     cantorello, cantoscore, cantocmd
#   <prefix>/<libdir>/cantorello     librondel.so, found through the RPATH
#   <prefix>/share/cantorello        the program folder: the whole of data/
#                                    and what the build adds to it
#   <prefix>/share/applications, icons, mime, man: the desktop's files
# The programs find their data folder from where they run (src/settings/
# program_folder.h), so the build tree and any prefix work alike.
include(GNUInstallDirs)

set(CANTORELLO_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/cantorello")
set(CANTORELLO_INSTALL_LIBDIR "${CMAKE_INSTALL_LIBDIR}/cantorello")

# The data folder and the engine library as seen from the executables.
file(RELATIVE_PATH CANTORELLO_DATA_FROM_BIN
  "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${CANTORELLO_INSTALL_DATADIR}")
file(RELATIVE_PATH _lib_from_bin
  "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${CANTORELLO_INSTALL_LIBDIR}")
set(CMAKE_INSTALL_RPATH "$ORIGIN/${_lib_from_bin}")

# The installation data as a whole: a file added to data/ needs no line here.
install(DIRECTORY "${CMAKE_SOURCE_DIR}/data/" DESTINATION "${CANTORELLO_INSTALL_DATADIR}")
# What the build adds to the program folder: the General MIDI font linked into
# the resources seed (links to the sound font package's file), and the help
# pages made from docs/.
install(FILES
  "${CANTORELLO_PROGRAM_DIR}/ressources/default_piano.sf2"
  "${CANTORELLO_PROGRAM_DIR}/ressources/guitare.sf2"
  DESTINATION "${CANTORELLO_INSTALL_DATADIR}/ressources" OPTIONAL)
install(DIRECTORY "${CANTORELLO_PROGRAM_DIR}/docs" DESTINATION "${CANTORELLO_INSTALL_DATADIR}" OPTIONAL)

install(FILES "${CMAKE_SOURCE_DIR}/README.md" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/cantorello")

# The desktop: menu entry, icons, score file types, manual pages.
set(_packaging "${CMAKE_SOURCE_DIR}/packaging")
install(FILES "${_packaging}/cantorello.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(DIRECTORY "${_packaging}/icons/" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons")
install(FILES "${_packaging}/cantorello-mime.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/mime/packages"
  RENAME cantorello.xml)
# Manual pages are installed compressed, as Debian has them.
find_program(CANTORELLO_GZIP gzip REQUIRED)
set(_man_pages)
foreach(program cantorello cantoscore cantocmd)
  set(_page "${CMAKE_BINARY_DIR}/man/${program}.1.gz")
  add_custom_command(OUTPUT "${_page}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/man"
    COMMAND ${CANTORELLO_GZIP} -9n -c "${_packaging}/man/${program}.1" > "${_page}"
    DEPENDS "${_packaging}/man/${program}.1" VERBATIM)
  list(APPEND _man_pages "${_page}")
endforeach()
add_custom_target(cantorello_man ALL DEPENDS ${_man_pages})
install(FILES ${_man_pages} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# The Debian package: dpkg-shlibdeps reads the libraries from the programs;
# the programs they start and the files they read are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cantorello)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "expressive performance of scores from a MIDI keyboard")
set(CPACK_PACKAGE_DESCRIPTION "A performer plays a prepared score by pressing keys of a MIDI
keyboard, pedals or the computer keyboard; each press brings the next notes
of the score with the timing and dynamics the performer gives. Scores are
MusicXML files engraved through LilyPond, with the current note shown and
the pages turned; chord grids in text serve for improvisation. The engine
plays MIDI, SF2 sound through FluidSynth and DMX lights from Lua scripts.")
set(CANTORELLO_PACKAGE_MAINTAINER "Cantorello developers <cantorello@example.org>" CACHE STRING
  "Maintainer named in the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CANTORELLO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CANTORELLO_PROGRAM_DIR}")
# LilyPond engraves (its musicxml2ly converter runs under python3); the
# resources seed links the General MIDI sound font.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "lilypond, python3, timgm6mb-soundfont")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "jackd2")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
include(CPack)
