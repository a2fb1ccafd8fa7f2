# Fails when a file of the lower layers reaches up: nothing under app/core/ or app/platform/ may
# include a feature's or the start-up module's header. Every module's include root is app/, so the
# link graph alone would not catch such an include.
#   cmake -DSOURCE_DIR=<repository root> -P CheckLayering.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckLayering: SOURCE_DIR is required")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false
     "${SOURCE_DIR}/app/core/*.h" "${SOURCE_DIR}/app/core/*.cpp"
     "${SOURCE_DIR}/app/platform/*.h" "${SOURCE_DIR}/app/platform/*.cpp")
set(offences)
foreach(file IN LISTS files)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](features|startup)/")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH relative "${SOURCE_DIR}" "${file}")
    list(APPEND offences "  ${relative}: ${line}")
  endforeach()
endforeach()
if(offences)
  list(JOIN offences "\n" text)
  message(FATAL_ERROR "app/core and app/platform must not include features/ or startup/:\n${text}")
endif()
list(LENGTH files count)
message(STATUS "layering: ${count} files of app/core and app/platform include no feature")
