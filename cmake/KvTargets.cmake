# Shared helpers for the project's targets. Each target lists its sources.
#
# Include roots: a library exposes only its own folder, as "<folder>/File.h",
# through a directory of its own under the build tree that holds a link to
# that folder. A target sees the folders of what it links and nothing else,
# so a component cannot include a screen or a data module by accident.

function(kv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(KV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# kv_public_folder(target name dir): users of 'target' include dir's headers
# as "name/File.h". 'name' may have several levels ("sim/httpstub").
function(kv_public_folder target name dir)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  set(link ${root}/${name})
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT IS_SYMLINK ${link})
    file(CREATE_LINK ${dir} ${link} SYMBOLIC)
  endif()
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# Qt and standard headers nearly every unit includes; compiled once per target.
set(KV_PCH_CORE <QString> <QStringList> <QByteArray> <QVariant> <QList> <QMap> <QHash>
    <QDateTime> <QObject> <QDebug> <memory> <string> <vector> <functional> <map> <optional>)
set(KV_PCH_GUI ${KV_PCH_CORE} <QWidget> <QDialog> <QLabel> <QLineEdit> <QPushButton>
    <QVBoxLayout> <QHBoxLayout>)

# kv_pch(target CORE|GUI|TEST)
function(kv_pch target kind)
  if(NOT KV_PCH)
    return()
  endif()
  if(kind STREQUAL "GUI")
    target_precompile_headers(${target} PRIVATE ${KV_PCH_GUI})
  elseif(kind STREQUAL "TEST")
    target_precompile_headers(${target} PRIVATE ${KV_PCH_CORE} <gtest/gtest.h>)
  else()
    target_precompile_headers(${target} PRIVATE ${KV_PCH_CORE})
  endif()
endfunction()

# kv_library(name FOLDER folder SOURCES files... DEPS libs... [PCH CORE|GUI]):
# a static library of the current folder, published as "folder/...".
function(kv_library name)
  cmake_parse_arguments(A "" "FOLDER;PCH" "SOURCES;DEPS" ${ARGN})
  if(NOT A_FOLDER)
    get_filename_component(A_FOLDER ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  endif()
  set(cpps ${A_SOURCES})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  if(NOT cpps)
    # Nothing built here yet: an interface target keeps the dependents linking.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${A_DEPS})
    kv_public_folder(${name} ${A_FOLDER} ${CMAKE_CURRENT_SOURCE_DIR})
    return()
  endif()
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  kv_public_folder(${name} ${A_FOLDER} ${CMAKE_CURRENT_SOURCE_DIR})
  kv_warnings(${name})
  if(A_PCH)
    kv_pch(${name} ${A_PCH})
  else()
    kv_pch(${name} CORE)
  endif()
endfunction()

# kv_app_folder(SOURCES files...): the current folder's screens join kv_app.
function(kv_app_folder)
  cmake_parse_arguments(A "" "" "SOURCES" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(A_SOURCES)
    target_sources(kv_app PRIVATE ${A_SOURCES})
  endif()
  kv_public_folder(kv_app ${folder} ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# kv_test(name SOURCES files... DEPS libs...): one GoogleTest executable per
# folder of tests/. Headers of the test folder itself are included by their
# bare name.
function(kv_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE kv_test_support ${A_DEPS})
  target_compile_definitions(${name} PRIVATE KV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  kv_warnings(${name})
  kv_pch(${name} TEST)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS ${name} TIMEOUT 120)
endfunction()

# kv_bench(name DEPS libs...): a Google Benchmark program from one source file.
function(kv_bench name source)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${A_DEPS})
  kv_warnings(${name})
endfunction()
