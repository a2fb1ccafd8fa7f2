# Generated wire code.
#
# kestrova_add_proto_library(NAME <name> PROTOS <files.proto…>)
#   A static, position-independent library `kestrova_<name>` (alias `kestrova::<name>`) holding the
#   protobuf messages and gRPC stubs/services generated at build time from PROTOS. Generated headers
#   are included by their schema's name (`#include "auth_service.grpc.pb.h"`). Schemas may import
#   each other (by file name) and the well-known types (`google/protobuf/empty.proto`, …), which
#   libprotobuf already carries.
#   Needs find_package(Protobuf) (module mode) and find_package(gRPC CONFIG) beforehand.

function(kestrova_add_proto_library)
  cmake_parse_arguments(PARSE_ARGV 0 P "" "NAME" "PROTOS")
  if(P_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kestrova_add_proto_library: unknown arguments: ${P_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT P_NAME OR NOT P_PROTOS)
    message(FATAL_ERROR "kestrova_add_proto_library: NAME and PROTOS are required")
  endif()

  set(target "kestrova_${P_NAME}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/generated")
  file(MAKE_DIRECTORY "${out}")

  add_library(${target} STATIC ${P_PROTOS})
  add_library(kestrova::${P_NAME} ALIAS ${target})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)

  set(imports "${CMAKE_CURRENT_SOURCE_DIR}" ${Protobuf_INCLUDE_DIRS})
  protobuf_generate(TARGET ${target} LANGUAGE cpp PROTOC_OUT_DIR "${out}" IMPORT_DIRS ${imports})
  protobuf_generate(TARGET ${target} LANGUAGE grpc PROTOC_OUT_DIR "${out}" IMPORT_DIRS ${imports}
    GENERATE_EXTENSIONS .grpc.pb.h .grpc.pb.cc
    PLUGIN "protoc-gen-grpc=$<TARGET_FILE:gRPC::grpc_cpp_plugin>")

  # Generated code is not ours to warn about; users see it as a system header.
  target_include_directories(${target} SYSTEM PUBLIC "${out}" ${Protobuf_INCLUDE_DIRS})
  target_link_libraries(${target} PUBLIC protobuf::libprotobuf gRPC::grpc++)
endfunction()
