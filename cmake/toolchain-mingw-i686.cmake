# 32-bit Windows release build. These machines cannot run 32-bit code: built and checked only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VEMTRA_MINGW_TRIPLE i686-w64-mingw32)
set(VEMTRA_NO_EMULATOR ON)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
