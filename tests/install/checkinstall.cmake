# Installs the build into PREFIX and checks the tree (see CMakeLists.txt).
cmake_minimum_required(VERSION 3.25)

set(failures "")
macro(fail message)
  string(APPEND failures "  ${message}\n")
endmacro()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}")
endif()

# Exactly these files, nothing for the tests or the benchmarks.
set(expected
  bin/tallyscope
  bin/tallyscope-cli
  lib/systemd/user/tallyscope-watch.service
  share/applications/tallyscope.desktop
  share/icons/hicolor/128x128/apps/tallyscope.png
  share/icons/hicolor/256x256/apps/tallyscope.png
  share/icons/hicolor/48x48/apps/tallyscope.png
  share/icons/hicolor/scalable/apps/tallyscope.svg)
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
  string(REPLACE ";" "\n    " got "${installed}")
  fail("installed files differ from the expected tree; got:\n    ${got}")
endif()

# The programs run from where they were installed, without a display.
foreach(program tallyscope tallyscope-cli)
  foreach(option --version --help)
    execute_process(COMMAND env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM
        "${PREFIX}/bin/${program}" ${option}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
    if(NOT rc EQUAL 0)
      fail("${program} ${option}: exit ${rc}: ${err}")
    elseif(option STREQUAL "--version" AND NOT out MATCHES "^${program} ${VERSION}\n$")
      fail("${program} --version printed \"${out}\"")
    elseif(option STREQUAL "--help" AND NOT out MATCHES "--demo")
      fail("${program} --help does not mention --demo: \"${out}\"")
    endif()
  endforeach()
endforeach()

# The menu entry names the installed program and icon.
file(STRINGS "${PREFIX}/share/applications/tallyscope.desktop" entry)
foreach(line "Exec=tallyscope" "Icon=tallyscope" "Type=Application")
  if(NOT line IN_LIST entry)
    fail("tallyscope.desktop lacks \"${line}\"")
  endif()
endforeach()
if(DESKTOP_FILE_VALIDATE)
  execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}"
      "${PREFIX}/share/applications/tallyscope.desktop"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
    fail("desktop-file-validate: ${out}")
  endif()
endif()

# The watch list's user unit runs the packaged program's runner and comes back after a failure.
file(STRINGS "${PREFIX}/lib/systemd/user/tallyscope-watch.service" unit)
foreach(line "ExecStart=/usr/bin/tallyscope-cli watches run" "Restart=on-failure"
    "After=network-online.target" "WantedBy=default.target")
  if(NOT line IN_LIST unit)
    fail("tallyscope-watch.service lacks \"${line}\"")
  endif()
endforeach()

# Each PNG is square at the size of its folder (width and height from the IHDR chunk).
foreach(size 48 128 256)
  set(png "${PREFIX}/share/icons/hicolor/${size}x${size}/apps/tallyscope.png")
  if(EXISTS "${png}")
    file(READ "${png}" header LIMIT 24 HEX)
    math(EXPR hex_size "${size}" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${hex_size}" 2 -1 digits)
    string(LENGTH "${digits}" n)
    while(n LESS 8)
      string(PREPEND digits "0")
      string(LENGTH "${digits}" n)
    endwhile()
    string(TOLOWER "${digits}" digits)
    if(NOT header MATCHES "^89504e470d0a1a0a0000000d49484452${digits}${digits}$")
      fail("${png} is not a ${size}x${size} PNG (header ${header})")
    endif()
  endif()
endforeach()
file(READ "${PREFIX}/share/icons/hicolor/scalable/apps/tallyscope.svg" svg)
if(NOT svg MATCHES "<svg[^>]*viewBox=\"0 0 256 256\"")
  fail("tallyscope.svg is not a square SVG")
endif()

if(failures)
  message(FATAL_ERROR "installed tree at ${PREFIX}:\n${failures}")
endif()
message(STATUS "installed tree at ${PREFIX} is complete")
