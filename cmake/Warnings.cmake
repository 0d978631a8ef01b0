# Warnings for every target of ours: link vemtra_warnings to it. Each flag finds real faults:
# shadowed names, deleting through a base without a virtual destructor, a virtual hidden by an
# overload, format strings that are not literals, a case that falls into the next unmarked.
add_library(vemtra_warnings INTERFACE)
target_compile_options(vemtra_warnings INTERFACE
  -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough)
if(VEMTRA_WERROR)
  target_compile_options(vemtra_warnings INTERFACE -Werror)
endif()

# Narrowing conversions, for the layers that handle bytes, counts and addresses of the wire and of
# image lines: link this to them as well.
add_library(vemtra_conversion_warnings INTERFACE)
target_compile_options(vemtra_conversion_warnings INTERFACE -Wconversion)
