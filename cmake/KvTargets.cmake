# Shared helpers for the project's targets. Sources are picked up by folder so
# that each unit only has to be dropped into its folder.

function(kv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(KV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Collects the C++ sources of a folder (not recursive unless RECURSE is given).
function(kv_collect_sources out dir)
  cmake_parse_arguments(A "RECURSE" "" "EXCLUDE" ${ARGN})
  if(A_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
  endif()
  foreach(ex IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# Reruns moc for 'target' whenever its globbed source list changes. The moc
# step only watches the files it scanned last time, so a header added by a
# merge would otherwise never be run through moc in an existing build folder.
function(kv_track_sources target tag)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_${tag}_sources.txt)
  string(REPLACE ";" "\n" content "${ARGN}")
  set(old "")
  if(EXISTS ${list_file})
    file(READ ${list_file} old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE ${list_file} "${content}")
    get_target_property(bin ${target} BINARY_DIR)
    file(REMOVE ${bin}/${target}_autogen/timestamp)
  endif()
endfunction()

# kv_library(name DEPS libs...): a static library from the current folder.
function(kv_library name)
  cmake_parse_arguments(A "" "" "DEPS;EXCLUDE" ${ARGN})
  kv_collect_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR} RECURSE EXCLUDE ${A_EXCLUDE})
  list(FILTER srcs INCLUDE REGEX "\\.cpp$")
  if(NOT srcs)
    # Nothing built here yet: an interface target keeps the dependents linking.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
    return()
  endif()
  kv_collect_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR} RECURSE EXCLUDE ${A_EXCLUDE})
  add_library(${name} STATIC ${srcs})
  kv_track_sources(${name} lib ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  kv_warnings(${name})
endfunction()

# kv_test(name DEPS libs...): one GoogleTest executable per folder of tests/.
function(kv_test name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  kv_collect_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR} RECURSE)
  list(FILTER srcs INCLUDE REGEX "\\.(cpp|h)$")
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  kv_track_sources(${name} test ${srcs})
  target_link_libraries(${name} PRIVATE kv_test_support ${A_DEPS})
  target_compile_definitions(${name} PRIVATE KV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  kv_warnings(${name})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS ${name})
endfunction()

# kv_bench(name DEPS libs...): a Google Benchmark program from one source file.
function(kv_bench name source)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${A_DEPS})
  kv_warnings(${name})
endfunction()
