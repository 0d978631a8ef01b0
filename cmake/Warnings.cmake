# Warnings for every target of ours: link vemtra_warnings to it.
add_library(vemtra_warnings INTERFACE)
target_compile_options(vemtra_warnings INTERFACE -Wall -Wextra)
if(VEMTRA_WERROR)
  target_compile_options(vemtra_warnings INTERFACE -Werror)
endif()

# Windows executables carry no runtime DLL of the compiler beside them.
if(WIN32)
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
endif()
