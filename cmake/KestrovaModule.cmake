# Build functions shared by every subsystem.
#
# kestrova_add_module(NAME <name> SOURCES <files…> [DEPENDS <modules…>] [QT <components…>]
#                     [LIBS <other link targets…>] [RESOURCES <files…>])
#   A static, position-independent library `kestrova_<name>` (alias `kestrova::<name>`), with the
#   repository's `app/` folder on its include path. DEPENDS names other modules (without prefix) and
#   is the only way one subsystem reaches another, so the link graph mirrors the design.
#
# kestrova_add_test(NAME <name> SOURCES <files…> [DEPENDS <modules…>] [LIBS …] [ENVIRONMENT …]
#                   [WRAPPER <command…>])
#   A Qt Test executable registered with CTest on the offscreen platform. WRAPPER runs the test
#   through another command (for example a private D-Bus session).

function(_kestrova_reject_unparsed fn)
  if(ARGN)
    message(FATAL_ERROR "${fn}: unknown arguments: ${ARGN}")
  endif()
endfunction()

function(_kestrova_module_targets out)
  set(targets)
  foreach(dep IN LISTS ARGN)
    list(APPEND targets "kestrova::${dep}")
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(kestrova_add_module)
  cmake_parse_arguments(PARSE_ARGV 0 M "" "NAME" "SOURCES;DEPENDS;QT;LIBS;RESOURCES")
  _kestrova_reject_unparsed(kestrova_add_module ${M_UNPARSED_ARGUMENTS})
  if(NOT M_NAME OR NOT M_SOURCES)
    message(FATAL_ERROR "kestrova_add_module: NAME and SOURCES are required")
  endif()
  set(target "kestrova_${M_NAME}")
  add_library(${target} STATIC ${M_SOURCES})
  add_library(kestrova::${M_NAME} ALIAS ${target})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/app")
  target_compile_definitions(${target} PUBLIC QT_NO_KEYWORDS QT_NO_URL_CAST_FROM_STRING)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  _kestrova_module_targets(deps ${M_DEPENDS})
  set(qt)
  foreach(component IN LISTS M_QT)
    list(APPEND qt "Qt6::${component}")
  endforeach()
  target_link_libraries(${target} PUBLIC Qt6::Core QCoro6::Core ${qt} ${deps} ${M_LIBS})
  if(M_RESOURCES)
    qt_add_resources(${target} "${M_NAME}_resources" PREFIX "/" BASE "${PROJECT_SOURCE_DIR}"
                     FILES ${M_RESOURCES})
  endif()
endfunction()

function(kestrova_add_test)
  cmake_parse_arguments(PARSE_ARGV 0 T "" "NAME" "SOURCES;DEPENDS;LIBS;ENVIRONMENT;WRAPPER")
  _kestrova_reject_unparsed(kestrova_add_test ${T_UNPARSED_ARGUMENTS})
  set(target "tst_${T_NAME}")
  add_executable(${target} ${T_SOURCES})
  _kestrova_module_targets(deps ${T_DEPENDS})
  target_link_libraries(${target} PRIVATE Qt6::Test kestrova_test_support ${deps} ${T_LIBS})
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
  add_test(NAME ${T_NAME} COMMAND ${T_WRAPPER} $<TARGET_FILE:${target}>)
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT 120
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GRPC_VERBOSITY=NONE;${T_ENVIRONMENT}")
endfunction()
