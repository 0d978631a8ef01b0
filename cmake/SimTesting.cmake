# vemtra_add_sim_gtest(NAME src... [LIBS lib...] [LIMIT seconds] [PROPERTIES prop value...]): a
# GoogleTest executable whose cases talk to the simulated logger (TSimLogger of
# vemtra_test_support); each case has LIMIT seconds (default 120; see vemtra_add_gtest). ctest
# lists its cases and runs each through tools/with-sim.sh: natively with this tree's simulator, in
# the win64 tree under wine64 with the simulator of the Linux tree VEMTRA_LINUX_BUILD_DIR (build
# that tree first). Started without tools/with-sim.sh, the program prints the command that runs it
# and ends (status 2).
cmake_path(SET VEMTRA_SIM_TEST_MAIN NORMALIZE "${CMAKE_CURRENT_LIST_DIR}/../tests/support/uSimTestMain.cpp")
set(VEMTRA_LINUX_BUILD_DIR "${CMAKE_SOURCE_DIR}/build/linux" CACHE PATH
    "Linux build tree whose vemtra-logger-sim the Windows tests use under Wine")

function(vemtra_add_sim_gtest name)
  cmake_parse_arguments(ARG "" "LIMIT" "LIBS;PROPERTIES" ${ARGN})
  if(NOT ARG_LIMIT)
    set(ARG_LIMIT 120)
  endif()
  set(run_alone "")
  set(run_ctest "")
  if(WIN32)
    if(CMAKE_CROSSCOMPILING_EMULATOR)
      set(CMAKE_CROSSCOMPILING_EMULATOR bash ${VEMTRA_TOOLS_DIR}/with-sim.sh
          --prefix ${CMAKE_BINARY_DIR}/wineprefix
          --sim ${VEMTRA_LINUX_BUILD_DIR}/bin/vemtra-logger-sim -- ${CMAKE_CROSSCOMPILING_EMULATOR})
      # A persistent wineserver for the prefix, as ctest has it under tools/test.sh.
      set(run_alone bash ${VEMTRA_TOOLS_DIR}/with-wine.sh ${CMAKE_BINARY_DIR}/wineprefix
          ${CMAKE_CROSSCOMPILING_EMULATOR})
      set(run_ctest "bash ${VEMTRA_TOOLS_DIR}/with-wine.sh ${CMAKE_BINARY_DIR}/wineprefix ")
    endif()
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR bash ${VEMTRA_TOOLS_DIR}/with-sim.sh
        --sim ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/vemtra-logger-sim --)
    set(run_alone ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  vemtra_add_gtest(${name} ${ARG_UNPARSED_ARGUMENTS} ${VEMTRA_SIM_TEST_MAIN} OWN_MAIN LIMIT ${ARG_LIMIT}
                   LIBS vemtra_test_support ${ARG_LIBS} PROPERTIES LABELS sim ${ARG_PROPERTIES})
  list(JOIN run_alone " " run_alone)
  target_compile_definitions(${name} PRIVATE
    "VEMTRA_SIM_RUN_ALONE=\"${run_alone} $<TARGET_FILE:${name}>\""
    "VEMTRA_SIM_RUN_CTEST=\"${run_ctest}ctest --test-dir ${CMAKE_BINARY_DIR} -L sim\"")
  if(TARGET vemtra-logger-sim)
    add_dependencies(${name} vemtra-logger-sim)
  endif()
endfunction()

# vemtra_sim_gtest_variant(NAME PREFIX prefix SIM_ARGS args... [SUBSET name FILTER gtest-filter]):
# the cases of
# the sim test program NAME once more, each beside simulators started with these extra flags as
# well (VEMTRA_SIM_EXTRA_ARGS of tools/with-sim.sh), e.g. a USB adapter model. Each case becomes
# the test PREFIX<case>; with FILTER, the cases it selects run as the one test PREFIX<SUBSET>.
function(vemtra_sim_gtest_variant name)
  cmake_parse_arguments(ARG "" "PREFIX;SUBSET;FILTER" "SIM_ARGS" ${ARGN})
  list(JOIN ARG_SIM_ARGS " " sim_args)
  # COST: the adapter's timer makes these the longest cases of a tree; ctest starts them first,
  # so that they do not run on alone at the end (before a tree has its own timings).
  set(props LABELS sim ENVIRONMENT "VEMTRA_SIM_EXTRA_ARGS=${sim_args}" COST 40)
  if((CMAKE_CROSSCOMPILING AND VEMTRA_NO_EMULATOR) OR NOT VEMTRA_ADAPTER_VARIANTS)
    return()
  endif()
  if(ARG_FILTER)
    # The target's emulator (tools/with-sim.sh, and Wine in a Windows tree) runs it.
    # Several cases in one program: the outside limit (tools/test-watchdog.sh) is the whole
    # test's, within ctest's.
    add_test(NAME ${ARG_PREFIX}${ARG_SUBSET} COMMAND ${name} --gtest_filter=${ARG_FILTER})
    set_tests_properties(${ARG_PREFIX}${ARG_SUBSET} PROPERTIES ${props} TIMEOUT 600 COST 100)
    set_property(TEST ${ARG_PREFIX}${ARG_SUBSET} APPEND PROPERTY ENVIRONMENT VEMTRA_WATCH_TOTAL=570)
  elseif(CMAKE_CROSSCOMPILING)
    gtest_discover_tests(${name} TEST_PREFIX ${ARG_PREFIX} DISCOVERY_MODE PRE_TEST
                         DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES PROPERTIES ${props})
  else()
    gtest_discover_tests(${name} TEST_PREFIX ${ARG_PREFIX} NO_PRETTY_VALUES PROPERTIES ${props})
  endif()
endfunction()
