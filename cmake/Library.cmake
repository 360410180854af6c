# korvo_library(<target> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...]): a static library of the
# named sources of the calling directory, or an interface library when it names none. The source
# tree is an include root inside the build only (the library's headers as "korvo/..."); installed
# headers come from cmake/Package.cmake.
function(korvo_library target)
  cmake_parse_arguments(L "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(L_SOURCES)
    add_library(${target} STATIC ${L_SOURCES})
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
    target_link_libraries(${target} PUBLIC ${L_DEPS} PRIVATE ${L_PRIVATE_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
    target_link_libraries(${target} INTERFACE ${L_DEPS})
  endif()
endfunction()
