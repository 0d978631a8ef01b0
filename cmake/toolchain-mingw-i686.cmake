# 32-bit Windows release build. Its tests run under the 32-bit Wine of tools/win32-runtime.sh
# (emulated: these machines cannot execute i386 code), with a prefix booted by its 64-bit loader.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VEMTRA_MINGW_TRIPLE i686-w64-mingw32)
set(VEMTRA_WINE_LOADER ${CMAKE_CURRENT_LIST_DIR}/../build/win32-runtime/root/usr/lib/wine/wine
    CACHE FILEPATH "32-bit Wine loader the tests run through (tools/win32-runtime.sh prints it)")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
