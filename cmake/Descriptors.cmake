# korvo_descriptors: the gzip-compressed file descriptors of the schema files api/core/v2/*.proto,
# embedded at build time. protoc parses the checked-in schema files into one FileDescriptorSet;
# the build tool embed_descriptors gzips each file's FileDescriptorProto and writes the C++ source
# behind api/core/v2/internal/descriptors.h. libprotobuf is not involved: protoc runs at build time.

find_program(KORVO_PROTOC protoc REQUIRED)
find_path(KORVO_PROTO_INCLUDE google/protobuf/descriptor.proto PATHS /usr/include REQUIRED)

set(_desc_schema_dir ${PROJECT_SOURCE_DIR}/api/core/v2)
file(GLOB _desc_schema_paths CONFIGURE_DEPENDS ${_desc_schema_dir}/*.proto)
list(SORT _desc_schema_paths)
# Bare file names, so that the descriptors name the files and their imports as "meta.proto".
set(_desc_schema_names)
foreach(_desc_path IN LISTS _desc_schema_paths)
  get_filename_component(_desc_name ${_desc_path} NAME)
  list(APPEND _desc_schema_names ${_desc_name})
endforeach()

set(_desc_gen_dir ${PROJECT_BINARY_DIR}/generated/descriptors)
set(_desc_set ${_desc_gen_dir}/schema.pb)
set(_desc_source ${_desc_gen_dir}/descriptors.cpp)

add_executable(embed_descriptors ${PROJECT_SOURCE_DIR}/tools/embed_descriptors.cpp)
target_link_libraries(embed_descriptors PRIVATE ZLIB::ZLIB)

add_custom_command(
  OUTPUT ${_desc_set}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_desc_gen_dir}
  COMMAND ${KORVO_PROTOC} --proto_path=${_desc_schema_dir} --proto_path=${KORVO_PROTO_INCLUDE}
          --descriptor_set_out=${_desc_set} ${_desc_schema_names}
  WORKING_DIRECTORY ${_desc_schema_dir}
  DEPENDS ${_desc_schema_paths}
  COMMENT "Parsing the schema files"
  VERBATIM)

add_custom_command(
  OUTPUT ${_desc_source}
  COMMAND embed_descriptors ${_desc_set} ${_desc_source}
  DEPENDS embed_descriptors ${_desc_set}
  COMMENT "Embedding the compressed schema descriptors"
  VERBATIM)

add_library(korvo_descriptors STATIC ${_desc_source})
target_include_directories(korvo_descriptors PUBLIC ${PROJECT_SOURCE_DIR})
