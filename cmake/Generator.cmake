# The record generator, protoc-gen-korvo (tools/generator): a protoc plugin on libprotoc that turns
# the schema files into the records' C++ (see tools/generator/generator.cpp for what it writes).
# protoc and the generator run at build time only; nothing of libprotobuf reaches the library.

find_program(KORVO_PROTOC protoc REQUIRED)
find_path(KORVO_PROTO_INCLUDE google/protobuf/descriptor.proto PATHS /usr/include REQUIRED)
find_library(KORVO_LIBPROTOC NAMES protoc REQUIRED)
pkg_check_modules(KORVO_LIBPROTOBUF REQUIRED IMPORTED_TARGET protobuf)

set(KORVO_SCHEMA_DIR ${PROJECT_SOURCE_DIR}/korvo/api/core/v2)
set(KORVO_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)

# The schema files of package korvo.core.v2, and the files of records with a JSON form only, by name.
set(KORVO_SCHEMA_FILES
    adhoc.proto
    any.proto
    apikey.proto
    asset.proto
    authentication.proto
    check.proto
    claims.proto
    entity.proto
    event.proto
    extension.proto
    filter.proto
    handler.proto
    health.proto
    hook.proto
    keepalive.proto
    meta.proto
    metrics.proto
    mutator.proto
    namespace.proto
    pellam.proto
    rbac.proto
    secret.proto
    silenced.proto
    time_window.proto
    tls.proto
    user.proto
)

# The generator reads the options of the schema files through libprotobuf's C++ for the options schema.
set(_gen_tool_dir ${PROJECT_BINARY_DIR}/generator)
add_custom_command(
  OUTPUT ${_gen_tool_dir}/korvo_options.pb.cc ${_gen_tool_dir}/korvo_options.pb.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_gen_tool_dir}
  COMMAND ${KORVO_PROTOC} --proto_path=${KORVO_SCHEMA_DIR} --proto_path=${KORVO_PROTO_INCLUDE}
          --cpp_out=${_gen_tool_dir} korvo_options.proto
  DEPENDS ${KORVO_SCHEMA_DIR}/korvo_options.proto
  COMMENT "Compiling the generator's options schema"
  VERBATIM)
add_executable(protoc-gen-korvo ${PROJECT_SOURCE_DIR}/tools/generator/generator.cpp
               ${_gen_tool_dir}/korvo_options.pb.cc)
target_include_directories(protoc-gen-korvo PRIVATE ${_gen_tool_dir})
target_link_libraries(protoc-gen-korvo PRIVATE ${KORVO_LIBPROTOC} PkgConfig::KORVO_LIBPROTOBUF ZLIB::ZLIB)
# A build tool: not instrumented in the sanitizer and fuzz builds, and libprotobuf's generated
# code is not ours to keep warning-free.
target_compile_options(protoc-gen-korvo PRIVATE -fno-sanitize=all)
target_link_options(protoc-gen-korvo PRIVATE -fno-sanitize=all)
set_source_files_properties(${_gen_tool_dir}/korvo_options.pb.cc PROPERTIES COMPILE_OPTIONS -w)

set(KORVO_GENERATED_SOURCES
    ${KORVO_GENERATED_DIR}/korvo/api/core/v2/registry.pb.cpp)
set(KORVO_GENERATED_OUTPUTS ${KORVO_GENERATED_SOURCES}
    ${KORVO_GENERATED_DIR}/korvo/api/core/v2/internal/descriptors.pb.cpp)
set(_gen_schema_paths ${KORVO_SCHEMA_DIR}/korvo_options.proto)
foreach(_gen_file IN LISTS KORVO_SCHEMA_FILES)
  string(REGEX REPLACE "\\.proto$" "" _gen_stem ${_gen_file})
  list(APPEND _gen_schema_paths ${KORVO_SCHEMA_DIR}/${_gen_file})
  list(APPEND KORVO_GENERATED_SOURCES ${KORVO_GENERATED_DIR}/korvo/api/core/v2/${_gen_stem}.pb.cpp)
  list(APPEND KORVO_GENERATED_OUTPUTS ${KORVO_GENERATED_DIR}/korvo/api/core/v2/${_gen_stem}.pb.cpp
       ${KORVO_GENERATED_DIR}/korvo/api/core/v2/${_gen_stem}.pb.h
       ${KORVO_GENERATED_DIR}/korvo/api/core/v2/internal/${_gen_stem}.pb.h)
endforeach()

add_custom_command(
  OUTPUT ${KORVO_GENERATED_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVO_GENERATED_DIR}
  COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_LIST_DIR}/RunProtoc.cmake
          ${KORVO_PROTOC} --plugin=protoc-gen-korvo=$<TARGET_FILE:protoc-gen-korvo>
          --korvo_out=${KORVO_GENERATED_DIR} --proto_path=${KORVO_SCHEMA_DIR}
          --proto_path=${KORVO_PROTO_INCLUDE} korvo_options.proto ${KORVO_SCHEMA_FILES}
  WORKING_DIRECTORY ${KORVO_SCHEMA_DIR}
  DEPENDS protoc-gen-korvo ${_gen_schema_paths} ${CMAKE_CURRENT_LIST_DIR}/RunProtoc.cmake
  COMMENT "Generating the records from the schema files"
  VERBATIM)

# The compressed descriptors alone, for code that needs no records.
add_library(korvo_descriptors STATIC ${KORVO_GENERATED_DIR}/korvo/api/core/v2/internal/descriptors.pb.cpp)
target_include_directories(korvo_descriptors PUBLIC ${PROJECT_SOURCE_DIR})
