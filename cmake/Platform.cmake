# Settings of the Windows builds, for every target.
if(WIN32)
  # Windows executables carry no runtime DLL of the compiler beside them.
  add_link_options(-static -static-libgcc -static-libstdc++)
  # Wide-character Win32 API, the lean headers, no min/max macros, Windows 7 and later.
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
endif()
