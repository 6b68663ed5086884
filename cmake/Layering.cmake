# cmake -DROOT=<dir> -DLAYERS=<a,b,c> -P Layering.cmake
#
# Checks that the sources under ROOT keep their folders in layers: every source lies in one
# of the LAYERS folders (listed lowest first), and every quoted include names a folder,
# `#include "folder/module.h"`, that is its own or one listed before it. An include of a
# later folder would let the lower layer's code reach upwards and the folders knot into
# cycles again; a bare `#include "module.h"` hides which folder it reaches. Each fault is
# named with its file and line, and the check fails if there is any.
if(NOT ROOT OR NOT LAYERS)
  message(FATAL_ERROR "Layering.cmake needs -DROOT=<dir> and -DLAYERS=<folders lowest first>")
endif()
string(REPLACE "," ";" layers "${LAYERS}")

set(faults "")
file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/*.h ${ROOT}/*.cpp)
list(SORT sources)
foreach(source ${sources})
  string(FIND "${source}" "/" slash)
  set(own -1)
  if(slash GREATER 0)
    string(SUBSTRING "${source}" 0 ${slash} folder)
    list(FIND layers "${folder}" own)
  endif()
  if(own LESS 0)
    string(APPEND faults "${source}: lies outside the layer folders (${LAYERS})\n")
    continue()
  endif()
  # Only the include lines are taken as a list: a whole file's lines would not stay apart
  # (a CMake list joins its items across an unclosed "["). Each one's line is counted from
  # where it stands in the file.
  file(READ ${ROOT}/${source} text)
  file(STRINGS ${ROOT}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(FIND "${text}" "${line}" at)
    string(SUBSTRING "${text}" 0 ${at} before)
    string(REGEX REPLACE "[^\n]" "" newlines "${before}")
    string(LENGTH "${newlines}" number)
    math(EXPR number "${number} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
      continue()
    endif()
    set(target "${CMAKE_MATCH_1}")
    if(NOT target MATCHES "^([^/]+)/")
      string(APPEND faults "${source}:${number}: includes \"${target}\" without its folder\n")
      continue()
    endif()
    list(FIND layers "${CMAKE_MATCH_1}" layer)
    if(layer LESS 0)
      string(APPEND faults "${source}:${number}: includes \"${target}\", outside the layer folders\n")
    elseif(layer GREATER own)
      string(APPEND faults "${source}:${number}: includes upward \"${target}\" (${folder} comes before ${CMAKE_MATCH_1})\n")
    endif()
  endforeach()
endforeach()

if(faults)
  # The faults as they are, one a line (an error message would rewrap them).
  message("${faults}")
  message(FATAL_ERROR "The layers run ${LAYERS}, each including only from those before it")
endif()
list(LENGTH sources count)
message(STATUS "${count} sources keep the layers ${LAYERS}")
