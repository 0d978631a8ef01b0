# The product's version in one place: the project version (project() in the top CMakeLists)
# and VEMTRA_RELEASE_DATE beside it. From these two the build generates
#   - uVersion.h (target vemtra_version): the window title's date, vemtra-update --version;
#   - the version resource of each Windows executable (VersionInfo.rc.in) and the manifest of
#     VemtraUpdate.exe (app/VemtraUpdate.manifest.in);
#   - version.env in the build folder, which tools/release.sh reads for file names and the
#     package metadata.
# A build that embeds the stand-in image carries "-standin" in its version, so that no such
# program can pass for a release; a trial release with the published development access code
# (tools/release.sh --allow-dev-code sets VEMTRA_MARK_DEV_CODE) carries "-devcode".
option(VEMTRA_MARK_DEV_CODE "The version says the build has the development access code" OFF)
get_target_property(embeds_standin vemtra_firmware VEMTRA_EMBEDDED_IMAGE_IS_STANDIN)
set(VEMTRA_VERSION "${PROJECT_VERSION}")
set(standin 0)
set(devcode 0)
if(embeds_standin)
  string(APPEND VEMTRA_VERSION "-standin")
  set(standin 1)
endif()
if(VEMTRA_MARK_DEV_CODE)
  string(APPEND VEMTRA_VERSION "-devcode")
  set(devcode 1)
endif()
# Four numbers for the Windows version resource and the manifest.
set(VEMTRA_VERSION_NUMBERS
    "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(VEMTRA_VERSION_DOTTED
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")

set(VEMTRA_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/uVersion.h.in" "${VEMTRA_GENERATED_DIR}/uVersion.h" @ONLY)
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/version.env" CONTENT
"VEMTRA_VERSION=${VEMTRA_VERSION}
VEMTRA_RELEASE_DATE=${VEMTRA_RELEASE_DATE}
VEMTRA_STANDIN=${standin}
VEMTRA_DEVCODE=${devcode}
")

set(VEMTRA_VERSION_RC_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/VersionInfo.rc.in")

add_library(vemtra_version INTERFACE)
target_include_directories(vemtra_version INTERFACE "${VEMTRA_GENERATED_DIR}")

# vemtra_version_resource(TARGET DESCRIPTION): gives the Windows executable TARGET a version
# resource (file and product version, DESCRIPTION, its file name).
function(vemtra_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  set(VEMTRA_RC_NAME "${target}")
  set(VEMTRA_RC_FILE "${target}.exe")
  set(VEMTRA_RC_DESCRIPTION "${description}")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}.version.rc")
  configure_file("${VEMTRA_VERSION_RC_TEMPLATE}" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
endfunction()
