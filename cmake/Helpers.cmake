# add_unit_test(NAME SOURCES a.cpp ... [LIBRARIES ...] [LABELS unit|engine|window|lilypond|corpus]
#               [WINDOW] [TIMEOUT s])
# One test executable run by CTest with gtest; WINDOW runs it under its own
# X server (xvfb-run -a).
function(add_unit_test name)
  cmake_parse_arguments(T "WINDOW" "TIMEOUT" "SOURCES;LIBRARIES;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE cantorello_options ${T_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main)
  # Shared test helpers live in tests/support.
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  target_compile_definitions(${name} PRIVATE
    CANTORELLO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    CANTORELLO_PROGRAM_DIR="${CANTORELLO_PROGRAM_DIR}"
    CANTORELLO_CORPUS_DIR="${CANTORELLO_CORPUS}")
  add_dependencies(${name} cantorello_data)
  if(T_WINDOW)
    add_test(NAME ${name} COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "CANTORELLO_CORPUS=${CANTORELLO_CORPUS}")
  if(T_WINDOW)
    # xvfb-run -a picks a free display by looking; two started at the same
    # moment can pick the same one, so window tests take turns.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK xvfb)
  endif()
endfunction()
