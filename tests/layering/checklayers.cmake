# Checks every #include "..." of the program's sources against the table of allowed areas.
#   cmake -DSOURCE_DIR=<tree holding src/> -DTABLE=<allowed.txt> [-DEXPECT=<file>] -P checklayers.cmake
# A file's area is its folder: src/core/<area> is core/<area>, src/gui/<area> gui/<area>
# (src/gui's own files: gui), src/cli, src/demo and src/updater their own. An include names
# gui/<area>/, cli/, demo/ or updater/, or a core area by its folder (the core's folder is on the
# include path); a bare file name is the including file's own area.
# Without EXPECT every include against the table fails the run, each one named. With EXPECT the
# offences found must be exactly the lines of that file (the check's own test).
cmake_minimum_required(VERSION 3.25)
foreach(v SOURCE_DIR TABLE)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "checklayers: ${v} not given")
  endif()
endforeach()

# --- the table
file(STRINGS "${TABLE}" table_lines)
set(areas "")
set(core_areas "")
foreach(line IN LISTS table_lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(POP_FRONT fields area)
  list(APPEND areas "${area}")
  if(area MATCHES "^core/(.+)$")
    list(APPEND core_areas "${CMAKE_MATCH_1}")
  endif()
  set("allowed_${area}" "${fields}")
endforeach()

# --- the offences
set(offences "")
file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" LIST_DIRECTORIES false
  "${SOURCE_DIR}/src/core/*.cpp" "${SOURCE_DIR}/src/core/*.h"
  "${SOURCE_DIR}/src/gui/*.cpp" "${SOURCE_DIR}/src/gui/*.h"
  "${SOURCE_DIR}/src/cli/*.cpp" "${SOURCE_DIR}/src/cli/*.h"
  "${SOURCE_DIR}/src/demo/*.cpp" "${SOURCE_DIR}/src/demo/*.h"
  "${SOURCE_DIR}/src/updater/*.cpp" "${SOURCE_DIR}/src/updater/*.h")
list(SORT files)
foreach(file IN LISTS files)
  if(file MATCHES "^src/(core|gui)/([^/]+)/")
    set(from "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
  elseif(file MATCHES "^src/([^/]+)/")
    set(from "${CMAKE_MATCH_1}")
  endif()
  if(NOT from IN_LIST areas)
    list(APPEND offences "${file}: area ${from} has no line in the table")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" name "${line}")
    if(NOT name MATCHES "/")
      continue() # the file's own area
    elseif(name MATCHES "^gui/([^/]+)/")
      set(to "gui/${CMAKE_MATCH_1}")
    elseif(name MATCHES "^(cli|demo|updater)/")
      set(to "${CMAKE_MATCH_1}")
    elseif(name MATCHES "^([^/]+)/" AND CMAKE_MATCH_1 IN_LIST core_areas)
      set(to "core/${CMAKE_MATCH_1}")
    else()
      list(APPEND offences "${file}: \"${name}\" names no area")
      continue()
    endif()
    if(to STREQUAL from)
      continue()
    endif()
    if(from MATCHES "^core/" AND NOT to MATCHES "^core/")
      list(APPEND offences "${file}: the core includes ${to} (\"${name}\")")
      continue()
    endif()
    set(ok FALSE)
    foreach(allowed IN LISTS "allowed_${from}")
      if(allowed STREQUAL to OR (allowed STREQUAL "core/*" AND to MATCHES "^core/"))
        set(ok TRUE)
        break()
      endif()
    endforeach()
    if(NOT ok)
      list(APPEND offences "${file}: ${from} includes ${to} (\"${name}\"), not allowed by the table")
    endif()
  endforeach()
endforeach()

# --- the verdict
if(DEFINED EXPECT)
  file(STRINGS "${EXPECT}" expected REGEX "^[^#]")
  if(NOT offences STREQUAL expected)
    string(REPLACE ";" "\n  " found_text "${offences}")
    string(REPLACE ";" "\n  " expected_text "${expected}")
    message(FATAL_ERROR "checklayers: found\n  ${found_text}\nexpected\n  ${expected_text}")
  endif()
  list(LENGTH offences n)
  message(STATUS "checklayers: the ${n} expected offences, and no others")
elseif(offences)
  string(REPLACE ";" "\n  " text "${offences}")
  message(FATAL_ERROR "Includes against the layering (tests/layering/allowed.txt):\n  ${text}")
else()
  list(LENGTH files n)
  message(STATUS "checklayers: ${n} files, every include allowed")
endif()
