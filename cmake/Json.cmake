# nlohmann/json (Debian's nlohmann-json3-dev), header-only, for every build. The cross builds must
# not see the rest of /usr/include (the host's C library headers), so the include directory is a
# folder of the build tree holding only a link to the nlohmann folder.
find_path(VEMTRA_NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH)
if(NOT VEMTRA_NLOHMANN_JSON_DIR)
  message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev (tools/install-deps.sh)")
endif()
set(_json_include ${CMAKE_BINARY_DIR}/third_party/include)
file(MAKE_DIRECTORY ${_json_include})
file(CREATE_LINK ${VEMTRA_NLOHMANN_JSON_DIR}/nlohmann ${_json_include}/nlohmann SYMBOLIC)
add_library(vemtra_json INTERFACE)
target_include_directories(vemtra_json SYSTEM INTERFACE ${_json_include})
