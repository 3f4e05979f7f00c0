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

# Test programs, their support and the stand-ins compile at -O1 with line
# tables only: about half the time of -O2 -g, and a failing test's backtrace
# still names file and line. The product keeps the build type's flags.
# Called at the top of a folder; everything below it gets the options.
set(KV_TEST_OPT "-O1;-g1" CACHE STRING
    "Compile options of the tests and stand-ins under RelWithDebInfo (empty: the build type's own)")
function(kv_test_opt)
  if(KV_TEST_OPT)
    add_compile_options("$<$<CONFIG:RelWithDebInfo>:${KV_TEST_OPT}>")
  endif()
endfunction()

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

# The allowed edges between the product's folders (camadas.txt): a folder's
# library links another folder's library only when its line names that
# folder. scripts/check-includes reads the same file for the includes.
file(STRINGS ${CMAKE_SOURCE_DIR}/camadas.txt kv_camadas_linhas REGEX "^[A-Za-z0-9_]+:")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/camadas.txt)
foreach(linha IN LISTS kv_camadas_linhas)
  string(REGEX REPLACE "#.*" "" linha "${linha}")
  string(REGEX MATCH "^([A-Za-z0-9_]+):(.*)$" _ "${linha}")
  separate_arguments(alvos UNIX_COMMAND "${CMAKE_MATCH_2}")
  set_property(GLOBAL PROPERTY KV_CAMADA_${CMAKE_MATCH_1} "${alvos}")
  set_property(GLOBAL APPEND PROPERTY KV_CAMADAS ${CMAKE_MATCH_1})
endforeach()

# kv_checar_camadas(target folder deps...): refuses a link that crosses an
# edge camadas.txt does not allow. A project library must exist before it
# is linked: the folders are added from the bottom up.
function(kv_checar_camadas target folder)
  get_property(camadas GLOBAL PROPERTY KV_CAMADAS)
  if(NOT folder IN_LIST camadas)
    message(FATAL_ERROR "${target}: folder ${folder} has no line in camadas.txt")
  endif()
  set_property(TARGET ${target} PROPERTY KV_PASTA ${folder})
  get_property(permitidas GLOBAL PROPERTY KV_CAMADA_${folder})
  foreach(dep IN LISTS ARGN)
    if(NOT TARGET ${dep})
      if(dep MATCHES "^kv_")
        message(FATAL_ERROR "${target} links ${dep}, which is not defined yet (is it above ${folder}?)")
      endif()
      continue()
    endif()
    get_property(pasta TARGET ${dep} PROPERTY KV_PASTA)
    if(pasta AND NOT pasta STREQUAL folder AND NOT pasta IN_LIST permitidas)
      message(FATAL_ERROR "${target} (${folder}) may not link ${dep} (${pasta}): see camadas.txt")
    endif()
  endforeach()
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
    kv_checar_camadas(${name} ${A_FOLDER} ${A_DEPS})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
    kv_public_folder(${name} ${A_FOLDER} ${CMAKE_CURRENT_SOURCE_DIR})
    return()
  endif()
  add_library(${name} STATIC ${A_SOURCES})
  kv_checar_camadas(${name} ${A_FOLDER} ${A_DEPS})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  kv_public_folder(${name} ${A_FOLDER} ${CMAKE_CURRENT_SOURCE_DIR})
  kv_warnings(${name})
  if(A_PCH)
    kv_pch(${name} ${A_PCH})
  else()
    kv_pch(${name} CORE)
  endif()
  kv_unity(${name})
endfunction()

# kv_programa(name SOURCES files... DEPS libs...): an executable of the
# current folder, its links held to the folder's edges.
function(kv_programa name)
  cmake_parse_arguments(A "" "FOLDER" "SOURCES;DEPS" ${ARGN})
  if(NOT A_FOLDER)
    get_filename_component(A_FOLDER ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  endif()
  add_executable(${name} ${A_SOURCES})
  kv_checar_camadas(${name} ${A_FOLDER} ${A_DEPS})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  kv_warnings(${name})
endfunction()

# The platform headers that most files see, the most seen first. A batch
# rebuilds when any of its files sees a changed header, so a batch holds
# files whose first header of this list is the same; a product file that
# sees none of them compiles alone, and editing it rebuilds just itself.
set(KV_UNITY_SHARED platform/Database.h platform/DataSet.h platform/Clock.h)

# _kv_shared_seen(out file): which of KV_UNITY_SHARED 'file' includes,
# directly or through the project's own headers. Remembered per file. Read
# when CMake configures: a file whose includes change keeps its batch until
# the next configure, which costs only time, never a wrong build.
function(_kv_shared_seen out file)
  if(NOT EXISTS "${file}")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  get_property(known GLOBAL PROPERTY "KV_SHARED_SEEN:${file}" SET)
  if(known)
    get_property(seen GLOBAL PROPERTY "KV_SHARED_SEEN:${file}")
    set(${out} "${seen}" PARENT_SCOPE)
    return()
  endif()
  # Marked before the walk, so an include cycle ends here.
  set_property(GLOBAL PROPERTY "KV_SHARED_SEEN:${file}" "")
  set(seen "")
  get_filename_component(dir "${file}" DIRECTORY)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" name "${line}")
    if(name IN_LIST KV_UNITY_SHARED)
      list(APPEND seen "${name}")
    endif()
    foreach(base "${dir}" "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/tests")
      if(EXISTS "${base}/${name}")
        _kv_shared_seen(below "${base}/${name}")
        list(APPEND seen ${below})
        break()
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES seen)
  set_property(GLOBAL PROPERTY "KV_SHARED_SEEN:${file}" "${seen}")
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# kv_unity(target [ALL]): compiles the target's files in batches of at most
# KV_UNITY_BATCH, so the headers and templates they share are parsed and
# instantiated once per batch instead of once per file. Files are batched
# with those whose first header of KV_UNITY_SHARED is the same. Without ALL,
# files that see none of them are left out of the batches.
function(kv_unity target)
  cmake_parse_arguments(A "ALL" "" "" ${ARGN})
  if(NOT KV_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(kinds "")
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    if(IS_ABSOLUTE "${source}")
      set(path "${source}")
    else()
      set(path "${dir}/${source}")
    endif()
    _kv_shared_seen(seen "${path}")
    set(first "")
    foreach(header IN LISTS KV_UNITY_SHARED)
      if(header IN_LIST seen)
        set(first "${header}")
        break()
      endif()
    endforeach()
    if(NOT first AND NOT A_ALL)
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "u_${first}" kind)
    list(APPEND kind_${kind} "${source}")
    list(APPEND kinds ${kind})
  endforeach()
  list(REMOVE_DUPLICATES kinds)
  foreach(kind IN LISTS kinds)
    list(LENGTH kind_${kind} n)
    if(n LESS 2)
      continue()
    endif()
    # Batches of one kind share its files evenly.
    math(EXPR batches "(${n} + ${KV_UNITY_BATCH} - 1) / ${KV_UNITY_BATCH}")
    set(i 0)
    foreach(source IN LISTS kind_${kind})
      math(EXPR batch "${i} * ${batches} / ${n}")
      set_property(SOURCE "${source}" PROPERTY UNITY_GROUP "${kind}_${batch}")
      math(EXPR i "${i} + 1")
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # In a batch every file is an included one, so GCC takes a file-local
  # type (a test's fixture) for a header's and warns about its linkage.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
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
  # A batch already parses the shared headers once for its files; a
  # precompiled header on top cost more to build than it saved.
  if(KV_UNITY)
    kv_unity(${name} ALL)
  else()
    kv_pch(${name} TEST)
  endif()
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
