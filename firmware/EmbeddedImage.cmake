# Checks an image file against what the catalogue declares for the embedded image and turns it
# into the unit uFW_VEMTRA_V1_08_PF16_PR18_BL3_0 (EmbeddedHeader, EmbeddedLines, and the file's
# name and the SHA-256 of its bytes).
#
#   cmake -DIMAGE=<image file> -DOUTPUT=<generated .cpp> [-DLAYOUT=<layout file>] -P EmbeddedImage.cmake
#
# Lines are read as the tool reads an image file: a line ends at LF, a CR before the LF is
# dropped; the first eight lines are the header; every line containing "=" is not an image line.
# The file must give exactly the header and the image lines that LAYOUT (by default
# EmbeddedImageLayout.txt beside this script) declares: one data record (type 00) per declared
# block, in order, then the end record, every one well formed with a right checksum.
# Any misfit stops with FATAL_ERROR naming the fault; OUTPUT is written only on success.
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED IMAGE OR NOT DEFINED OUTPUT)
  message(FATAL_ERROR "usage: cmake -DIMAGE=<image file> -DOUTPUT=<file.cpp> [-DLAYOUT=<layout file>] -P EmbeddedImage.cmake")
endif()
if(NOT DEFINED LAYOUT)
  set(LAYOUT "${CMAKE_CURRENT_LIST_DIR}/EmbeddedImageLayout.txt")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/EmbeddedImageLayout.cmake")
vemtra_read_embedded_layout("${LAYOUT}")
math(EXPR kRecordLength "2 * ${kDataBytes} + 11")
math(EXPR kDataBytesHex "${kDataBytes}" OUTPUT_FORMAT HEXADECIMAL)
string(REGEX REPLACE "^0x" "" kLenField "${kDataBytesHex}")
string(TOUPPER "${kLenField}" kLenField)
string(LENGTH "${kLenField}" n)
if(n EQUAL 1)
  set(kLenField "0${kLenField}")
endif()

function(image_fault text)
  message(FATAL_ERROR "Embedded firmware image ${IMAGE} (VEMTRA_EMBEDDED_IMAGE) does not fit the catalogue: ${text}")
endfunction()

file(REMOVE "${OUTPUT}")
if(NOT EXISTS "${IMAGE}" OR IS_DIRECTORY "${IMAGE}")
  image_fault("the file does not exist")
endif()

# CMake strings end at a NUL byte, so look for one in the hexadecimal dump (at a byte boundary).
file(READ "${IMAGE}" dump HEX)
string(REGEX MATCHALL ".." dumpBytes "${dump}")
list(FIND dumpBytes "00" nulAt)
if(NOT nulAt EQUAL -1)
  image_fault("byte offset ${nulAt} is a NUL byte; the file must be text")
endif()
file(READ "${IMAGE}" content)   # CMake drops the CR of each CR LF here, as the line rule does
# Semicolons and brackets would be taken apart by CMake's list handling; no valid image has one.
string(REGEX MATCH "[^\r\n -:<-Z^-~]" odd "${content}")
if(NOT odd STREQUAL "")
  string(FIND "${content}" "${odd}" oddAt)
  string(SUBSTRING "${content}" 0 ${oddAt} before)
  string(REGEX MATCHALL "\n" lineEnds "${before}")
  list(LENGTH lineEnds oddLine)
  math(EXPR oddLine "${oddLine} + 1")
  image_fault("file line ${oddLine} holds a character that no image file contains (not printable ASCII, or one of ; [ \\ ])")
endif()

# Split into lines: LF ends a line, a CR just before it is dropped, no empty line after a final LF.
# Each list element carries a leading "|" so that empty lines stay elements of their own.
set(lines "")
set(rest "${content}")
while(NOT rest STREQUAL "")
  string(FIND "${rest}" "\n" lf)
  if(lf EQUAL -1)
    set(line "${rest}")
    set(rest "")
  else()
    string(SUBSTRING "${rest}" 0 ${lf} line)
    math(EXPR next "${lf} + 1")
    string(SUBSTRING "${rest}" ${next} -1 rest)
    string(REGEX REPLACE "\r$" "" line "${line}")
  endif()
  list(APPEND lines "|${line}")
endwhile()
list(LENGTH lines fileLineCount)

# Header: line k must be "<key>=<value>" with the expected key and value.
function(parse_integer text out)
  # The tool's integer rule: leading blanks, a sign, decimal or "$"/"0x" hexadecimal digits,
  # nothing after the last digit, signed 32-bit; the low 16 bits are kept.
  if(NOT text MATCHES "^ *([+-]?)(\\$|0[xX])?([0-9A-Fa-f]+)$")
    set(${out} "invalid" PARENT_SCOPE)
    return()
  endif()
  set(sign "${CMAKE_MATCH_1}")
  set(prefix "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "^0+(.)" "\\1" digits "${CMAKE_MATCH_3}")
  string(LENGTH "${digits}" n)
  if(prefix STREQUAL "")
    if(NOT digits MATCHES "^[0-9]+$" OR n GREATER 10)
      set(${out} "invalid" PARENT_SCOPE)
      return()
    endif()
    math(EXPR value "${sign}${digits}")
    if(value GREATER 2147483647 OR value LESS -2147483648)
      set(${out} "invalid" PARENT_SCOPE)
      return()
    endif()
  else()
    if(n GREATER 8)
      set(${out} "invalid" PARENT_SCOPE)
      return()
    endif()
    math(EXPR value "${sign}0x${digits}")
  endif()
  math(EXPR value "${value} & 0xFFFF")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

set(lineNo 0)
foreach(key IN LISTS kHeaderKeys)
  math(EXPR lineNo "${lineNo} + 1")
  string(REPLACE " " "_" var "kHeader_${key}")
  set(expected "${${var}}")
  set(line "")
  if(lineNo LESS_EQUAL fileLineCount)
    math(EXPR at "${lineNo} - 1")
    list(GET lines ${at} line)
    string(SUBSTRING "${line}" 1 -1 line)
  endif()
  string(FIND "${line}" "=" eq)
  set(value "")
  set(keyOk FALSE)
  if(NOT eq EQUAL -1)
    string(SUBSTRING "${line}" 0 ${eq} lineKey)
    if(lineKey STREQUAL key)
      set(keyOk TRUE)
      math(EXPR eq "${eq} + 1")
      string(SUBSTRING "${line}" ${eq} -1 value)
    endif()
  endif()
  if(NOT keyOk)
    image_fault("header line ${lineNo} is \"${line}\", expected the key \"${key}\" followed by \"=\"")
  endif()
  if(key STREQUAL "date" OR key STREQUAL "bootloader")
    set(got "${value}")
  else()
    parse_integer("${value}" got)
    if(got STREQUAL "invalid")
      image_fault("header line ${lineNo}: '${value}' is not a valid integer value")
    endif()
  endif()
  if(NOT got STREQUAL expected)
    image_fault("header line ${lineNo}: ${key} is \"${value}\", the embedded image needs \"${expected}\"")
  endif()
endforeach()

# Image lines: every line without "=", in file order.
set(imageLines "")
set(imageFileLine "")   # the file line number of each image line, for messages
set(lineNo 0)
foreach(line IN LISTS lines)
  math(EXPR lineNo "${lineNo} + 1")
  string(FIND "${line}" "=" eq)
  if(eq EQUAL -1)
    list(APPEND imageLines "${line}")   # still "|"-prefixed
    list(APPEND imageFileLine ${lineNo})
  endif()
endforeach()
list(LENGTH imageLines imageCount)
if(NOT imageCount EQUAL kLineCount)
  image_fault("it has ${imageCount} image lines; the embedded image has ${kLineCount}")
endif()

math(EXPR lastIndex "${kLineCount} - 1")
set(body "")
set(index 0)
foreach(line IN LISTS imageLines)
  string(SUBSTRING "${line}" 1 -1 line)
  list(GET imageFileLine ${index} lineNo)
  set(where "image line ${index} (file line ${lineNo})")
  if(index EQUAL lastIndex)
    if(NOT line STREQUAL kEndRecord)
      image_fault("${where} is \"${line}\"; the last line must be the end record ${kEndRecord}")
    endif()
  else()
    if(NOT line MATCHES "^:([0-9A-F][0-9A-F])+$")
      image_fault("${where} is not an Intel HEX record of upper-case digit pairs: \"${line}\"")
    endif()
    string(LENGTH "${line}" length)
    string(SUBSTRING "${line}" 1 -1 digits)
    string(REGEX MATCHALL "[0-9A-F][0-9A-F]" pairs "${digits}")
    list(GET pairs 0 lenField)
    list(GET pairs 3 typeField)
    if(NOT length EQUAL kRecordLength OR NOT lenField STREQUAL kLenField OR NOT typeField STREQUAL "00")
      image_fault("${where} is not a data record (type 00) of ${kDataBytes} bytes (${kRecordLength} characters): \"${line}\"")
    endif()
    list(JOIN pairs "+0x" sumExpr)
    math(EXPR sum "(0x${sumExpr}) & 0xFF" OUTPUT_FORMAT HEXADECIMAL)
    if(NOT sum EQUAL 0)
      image_fault("${where} has a wrong checksum (the bytes sum to ${sum}, not 0): \"${line}\"")
    endif()
    list(GET pairs 1 addrHi)
    list(GET pairs 2 addrLo)
    math(EXPR block "0x${addrHi}${addrLo}" OUTPUT_FORMAT HEXADECIMAL)
    list(GET kBlocks ${index} expectedBlock)
    if(NOT block EQUAL expectedBlock)
      image_fault("${where} holds block ${block}; the catalogue declares block ${expectedBlock} there")
    endif()
  endif()
  string(APPEND body "    \"${line}\",\n")
  math(EXPR index "${index} + 1")
endforeach()

get_filename_component(imageName "${IMAGE}" NAME)
# The hash of the file's own bytes, as sha256sum prints it: what a user can check the image by.
file(SHA256 "${IMAGE}" imageSha256)
string(REPLACE "\\" "\\\\" imageNameLiteral "${imageName}")
string(REPLACE "\"" "\\\"" imageNameLiteral "${imageNameLiteral}")
file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from ${imageName} by EmbeddedImage.cmake. Do not edit.
#include \"uFW_VEMTRA_V1_08_PF16_PR18_BL3_0.h\"

// The layout as this check read it and as the generated header counts it.
static_assert(kEmbeddedLineCount == ${kLineCount}, \"the image check and uEmbeddedImageLayout.h disagree on the line count\");

const TBl3FileHeader EmbeddedHeader = {
    ${kHeader_class}, ${kHeader_versionH}, ${kHeader_versionL}, ${kHeader_platform}, ${kHeader_print},
    \"${kHeader_date}\", ${kHeader_bootloader}, ${kHeader_bootloader_version}, \"${kHeader_bootloader}\"};

const char* const EmbeddedImageFileName = \"${imageNameLiteral}\";
const char* const EmbeddedImageSha256 = \"${imageSha256}\";

const char* const EmbeddedLines[kEmbeddedLineCount] = {
${body}};
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
