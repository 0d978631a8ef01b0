# GoogleTest: Debian's package natively; built from its sources with the cross compilers.
if(VEMTRA_BUILD_TESTS)
  enable_testing()
  include(GoogleTest)
  if(CMAKE_CROSSCOMPILING)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL SYSTEM)
  else()
    find_package(GTest REQUIRED)
  endif()
endif()

cmake_path(SET VEMTRA_TOOLS_DIR NORMALIZE "${CMAKE_CURRENT_LIST_DIR}/../tools")
cmake_path(SET VEMTRA_WATCHED_TEST_MAIN NORMALIZE
           "${CMAKE_CURRENT_LIST_DIR}/../tests/support/uWatchedTestMain.cpp")

# A Windows tree whose toolchain names its own Wine loader (win32) records it beside its prefix,
# where tools/wine-run and tools/with-wine.sh look for it.
if(WIN32 AND VEMTRA_WINE_LOADER)
  cmake_path(NORMAL_PATH VEMTRA_WINE_LOADER OUTPUT_VARIABLE _loader)
  file(WRITE ${CMAKE_BINARY_DIR}/wineprefix.loader "${_loader}")
endif()

# Every Windows executable must import system DLLs only (no compiler runtime DLLs).
function(vemtra_check_imports target)
  if(WIN32 AND VEMTRA_BUILD_TESTS)
    add_test(NAME imports.${target}
             COMMAND bash ${VEMTRA_TOOLS_DIR}/check-imports.sh ${CMAKE_OBJDUMP} $<TARGET_FILE:${target}>)
  endif()
endfunction()

# vemtra_add_gtest(NAME src... [LIBS lib...] [OWN_MAIN] [LIMIT seconds] [PROPERTIES ...]): a
# GoogleTest executable whose cases ctest lists; OWN_MAIN when one of the sources has main() (else
# gtest's own). LIMIT, for cases that wait on other processes or on Wine: each case has that long
# (tests/support/uTestWatchdog.h: a case past it fails with what it waited for, as does a program
# that has not ended 30 s after its last case), and ctest gives each LIMIT + 60 s (the program's
# start and end under Wine); the main() is then tests/support/uWatchedTestMain.cpp, or one of
# the sources that calls InstallTestWatchdog. The program runs under tools/test-watchdog.sh too,
# which ends it from outside at LIMIT + 45 s (one case; VEMTRA_WATCH_TOTAL in a test's
# ENVIRONMENT for a test of several cases) when its own watchdog could not.
# Cross builds discover the cases when the tests run (through Wine), not at build time.
# Parameterised cases are named by their instantiation's name generator (or index), never by the
# printed parameter, which may be raw object bytes: the names stay the same between builds and
# between the Linux, win64 and win32 trees.
function(vemtra_add_gtest name)
  cmake_parse_arguments(ARG "OWN_MAIN" "LIMIT" "LIBS;PROPERTIES" ${ARGN})
  if(ARG_LIMIT AND NOT (CMAKE_CROSSCOMPILING AND VEMTRA_NO_EMULATOR))
    math(EXPR _outside "${ARG_LIMIT} + 45")
    set(CMAKE_CROSSCOMPILING_EMULATOR bash ${VEMTRA_TOOLS_DIR}/test-watchdog.sh ${_outside}
        ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  if(ARG_LIMIT)
    if(NOT ARG_OWN_MAIN)
      target_sources(${name} PRIVATE ${VEMTRA_WATCHED_TEST_MAIN})
      set(ARG_OWN_MAIN TRUE)
    endif()
    target_compile_definitions(${name} PRIVATE VEMTRA_CASE_LIMIT_S=${ARG_LIMIT})
    target_link_libraries(${name} PRIVATE vemtra_test_watchdog)
    math(EXPR _timeout "${ARG_LIMIT} + 60")
    list(APPEND ARG_PROPERTIES TIMEOUT ${_timeout})
  endif()
  if(ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vemtra_warnings)
  if(CMAKE_CROSSCOMPILING)
    if(NOT VEMTRA_NO_EMULATOR)
      gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES
                           PROPERTIES ${ARG_PROPERTIES})
    endif()
  else()
    gtest_discover_tests(${name} NO_PRETTY_VALUES PROPERTIES ${ARG_PROPERTIES})
  endif()
  vemtra_check_imports(${name})
endfunction()

# Tests that talk to the simulated logger (vemtra_add_sim_gtest).
include(${CMAKE_CURRENT_LIST_DIR}/SimTesting.cmake)
