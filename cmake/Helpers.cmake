# add_unit_test(NAME SOURCES a.cpp ... [LIBRARIES ...] [LABELS unit|engine|window|lilypond|corpus]
#               [WINDOW] [TIMING] [TIMEOUT s])
# One test executable run by CTest with gtest; WINDOW runs it under its own
# X server (tests/support/with-xvfb.sh). A skipped test makes the program
# exit with 77, which CTest shows as skipped (in CI, where CI=true, it is a
# failure, unless it only says the corpus folder is absent:
# tests/support/test_main.cpp, tests/support/corpus.h). TIMING marks a test whose checks
# time real MIDI or sound: scripts/test.sh gives it, and only it, a second
# try, and says so.
if(NOT TARGET cantorello_test_main)
  add_library(cantorello_test_main STATIC "${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp")
  target_link_libraries(cantorello_test_main PUBLIC GTest::gtest PRIVATE cantorello_options)
  # It tells a skip for an absent corpus folder from the others (support/corpus.h).
  target_include_directories(cantorello_test_main PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  target_compile_definitions(cantorello_test_main PRIVATE CANTORELLO_CORPUS_DIR="${CANTORELLO_CORPUS}")
endif()
function(add_unit_test name)
  cmake_parse_arguments(T "WINDOW;TIMING" "TIMEOUT" "SOURCES;LIBRARIES;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE cantorello_options ${T_LIBRARIES} GTest::gtest GTest::gmock
    cantorello_test_main)
  # Shared test helpers live in tests/support.
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  target_compile_definitions(${name} PRIVATE
    CANTORELLO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    CANTORELLO_PROGRAM_DIR="${CANTORELLO_PROGRAM_DIR}"
    CANTORELLO_CORPUS_DIR="${CANTORELLO_CORPUS}")
  add_dependencies(${name} cantorello_data)
  if(T_WINDOW)
    add_test(NAME ${name} COMMAND "${CMAKE_SOURCE_DIR}/tests/support/with-xvfb.sh" $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(T_TIMING)
    list(APPEND T_LABELS timing)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "CANTORELLO_CORPUS=${CANTORELLO_CORPUS}" SKIP_RETURN_CODE 77)
endfunction()
