# Fails when the core includes the application, the Qt views or Qt, or links Qt.
#   cmake -DSOURCE_DIR=<repo> "-DCORE_LINKS=<every library the core targets link>" -P CoreLayering.cmake
# The core folders, each one target that must build without Qt or the application.
set(core_folders dicom dictionary jpeg anonymizer viewer/core platform)

set(violations "")
foreach(folder ${core_folders})
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${includes})
      # app/, the Qt views (viewer/*.h, not viewer/core), Qt's own headers.
      if(line MATCHES "[<\"](app/|viewer/[^/]+[\">]|Q[A-Za-z]*[\">/]|Qt[A-Za-z]*[/\">])")
        file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
        string(STRIP "${line}" line)
        list(APPEND violations "${name}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

foreach(library ${CORE_LINKS})
  if(library MATCHES "Qt")
    list(APPEND violations "a core target links ${library}")
  endif()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "The core reaches the application or Qt:\n  ${text}")
endif()
message(STATUS "The core includes and links neither the application nor Qt.")
