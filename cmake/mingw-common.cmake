# The -posix variants: the -win32 ones have no std::thread or std::mutex.
set(CMAKE_C_COMPILER   ${VEMTRA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEMTRA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${VEMTRA_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VEMTRA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(NOT VEMTRA_NO_EMULATOR)
  # Test executables run through Wine with a prefix kept in the build tree (tools/wine-run;
  # the loader is wine64, or VEMTRA_WINE_LOADER when the toolchain names one).
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run ${CMAKE_BINARY_DIR}/wineprefix)
endif()
