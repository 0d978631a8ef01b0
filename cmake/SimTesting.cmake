# vemtra_add_sim_gtest(NAME src... [LIBS lib...]): a GoogleTest executable whose cases talk to
# the simulated logger (TSimLogger of vemtra_test_support). ctest lists its cases and runs each
# through tools/with-sim.sh: natively with this tree's simulator, in the win64 tree under wine64
# with the simulator of the Linux tree VEMTRA_LINUX_BUILD_DIR (build that tree first).
set(VEMTRA_LINUX_BUILD_DIR "${CMAKE_SOURCE_DIR}/build/linux" CACHE PATH
    "Linux build tree whose vemtra-logger-sim the Windows tests use under Wine")

function(vemtra_add_sim_gtest name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  if(WIN32)
    if(CMAKE_CROSSCOMPILING_EMULATOR)
      set(CMAKE_CROSSCOMPILING_EMULATOR bash ${VEMTRA_TOOLS_DIR}/with-sim.sh
          --prefix ${CMAKE_BINARY_DIR}/wineprefix
          --sim ${VEMTRA_LINUX_BUILD_DIR}/bin/vemtra-logger-sim -- ${CMAKE_CROSSCOMPILING_EMULATOR})
    endif()
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR bash ${VEMTRA_TOOLS_DIR}/with-sim.sh
        --sim ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/vemtra-logger-sim --)
  endif()
  vemtra_add_gtest(${name} ${ARG_UNPARSED_ARGUMENTS} LIBS vemtra_test_support ${ARG_LIBS}
                   PROPERTIES LABELS sim)
  if(TARGET vemtra-logger-sim)
    add_dependencies(${name} vemtra-logger-sim)
  endif()
endfunction()
