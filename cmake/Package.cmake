# The library as an installed CMake package: `find_package(korvo CONFIG)` gives korvo::core (the
# records, their codecs, the registry and the types), korvo::tls (TLS settings on OpenSSL) and the
# plugin, korvo::korvo-plugins-tarvex.
#
# Inside the build the library is a handful of small static archives that link one another (util,
# js, the records, ...). A caller should not need to know them or their link order, so korvo::core
# is one static archive holding the objects of all of them, and it is the only one exported: the
# small archives stay build-internal, and korvo::core's link interface names just what its objects
# take from outside the project (RE2, the thread library), which the package config finds again.
# (zlib and libprotobuf serve only the generator, the tests and the benchmark.) Static, as every library here: the
# records are plain aggregates whose layout and inline code are the interface, so a shared library
# would not spare a caller the rebuild that a new version needs.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The parts: korvo_types and every static library of the project that it links, directly or not.
set(_pkg_core_parts)
set(_pkg_queue korvo_types)
while(_pkg_queue)
  list(POP_FRONT _pkg_queue _pkg_lib)
  if(NOT TARGET ${_pkg_lib})  # a path, a link flag or a generator expression
    continue()
  endif()
  get_target_property(_pkg_aliased ${_pkg_lib} ALIASED_TARGET)
  if(_pkg_aliased)
    set(_pkg_lib ${_pkg_aliased})
  endif()
  get_target_property(_pkg_imported ${_pkg_lib} IMPORTED)
  if(_pkg_imported OR _pkg_lib IN_LIST _pkg_core_parts)
    continue()
  endif()
  get_target_property(_pkg_type ${_pkg_lib} TYPE)
  if(_pkg_type STREQUAL "STATIC_LIBRARY")
    list(APPEND _pkg_core_parts ${_pkg_lib})
    get_target_property(_pkg_deps ${_pkg_lib} LINK_LIBRARIES)
  else()
    get_target_property(_pkg_deps ${_pkg_lib} INTERFACE_LINK_LIBRARIES)
  endif()
  if(_pkg_deps)
    list(APPEND _pkg_queue ${_pkg_deps})
  endif()
endwhile()

add_library(korvo_core STATIC)
foreach(_pkg_part IN LISTS _pkg_core_parts)
  target_sources(korvo_core PRIVATE $<TARGET_OBJECTS:${_pkg_part}>)
endforeach()
add_library(korvo::core ALIAS korvo_core)
set_target_properties(korvo_core PROPERTIES EXPORT_NAME core LINKER_LANGUAGE CXX)
target_compile_features(korvo_core INTERFACE cxx_std_20)
# In the build RE2 is the static archive the plugin links; an installed korvo::core takes RE2 as
# the package config finds it (pkg-config: Debian's RE2 has no CMake package).
target_link_libraries(korvo_core PRIVATE Threads::Threads $<BUILD_INTERFACE:korvo_re2>
                      $<INSTALL_INTERFACE:PkgConfig::korvo_re2>)

# The public headers, under <prefix>/include as they are included in the tree
# ("korvo/api/core/v2/handler.h"): every header of the records' directory and the generated records
# (a record without behaviour of its own is only there), the type registry, and of util and the
# codec engine only what those headers include.
file(GLOB _pkg_record_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/korvo/api/core/v2/*.h)
target_sources(korvo_core PUBLIC FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR} FILES
    ${_pkg_record_headers}
    ${PROJECT_SOURCE_DIR}/korvo/api/core/v2/internal/record_alloc.h
    ${PROJECT_SOURCE_DIR}/korvo/types/types.h
    ${PROJECT_SOURCE_DIR}/korvo/util/context.h
    ${PROJECT_SOURCE_DIR}/korvo/util/error.h
    ${PROJECT_SOURCE_DIR}/korvo/util/sole_holder.h
    ${PROJECT_SOURCE_DIR}/korvo/util/uuid.h
    ${PROJECT_SOURCE_DIR}/korvo/util/time/civil.h
    ${PROJECT_SOURCE_DIR}/korvo/util/time/clock.h
    ${PROJECT_SOURCE_DIR}/korvo/util/time/zone.h)
list(TRANSFORM KORVO_SCHEMA_FILES REPLACE "^(.*)\\.proto$" "${KORVO_GENERATED_DIR}/korvo/api/core/v2/\\1.pb.h"
     OUTPUT_VARIABLE _pkg_generated_headers)
target_sources(korvo_core PUBLIC FILE_SET generated_headers TYPE HEADERS BASE_DIRS ${KORVO_GENERATED_DIR}
               FILES ${_pkg_generated_headers})

set(_pkg_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/korvo)
install(TARGETS korvo_core EXPORT korvo
        FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILE_SET generated_headers DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS korvo-plugins-tarvex EXPORT korvo)
install(TARGETS korvo_tls EXPORT korvo-tls FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT korvo NAMESPACE korvo:: FILE korvo-targets.cmake DESTINATION ${_pkg_config_dir})
install(EXPORT korvo-tls NAMESPACE korvo:: FILE korvo-tls-targets.cmake DESTINATION ${_pkg_config_dir})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/korvo-config.cmake.in
                              ${PROJECT_BINARY_DIR}/korvo-config.cmake INSTALL_DESTINATION ${_pkg_config_dir})
# Before 1.0 a new minor version may change the records.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/korvo-config-version.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/korvo-config.cmake ${PROJECT_BINARY_DIR}/korvo-config-version.cmake
        DESTINATION ${_pkg_config_dir})
