# Shared build helpers.

# A unity build of the folder libraries: a clean build compiles each folder's files in
# batches, parsing the headers they share once a batch. Turn it off for quick rebuilds
# of one file while working on a folder.
option(SELVANTRO_UNITY "Compile the folder libraries in batches (unity build)" ON)
# Each batch instantiates the templates its files share once, and loads its precompiled
# header once: a clean build on two cores took 13 min 15 s in batches of 16 and 11 min 18 s
# in batches of 32 (a compile then takes up to 1.5 GB of memory). Names in a file's anonymous
# namespace must therefore differ from those of the other files of its folder.
set(SELVANTRO_UNITY_BATCH 32 CACHE STRING "Files per batch of the unity build")

# Precompiled headers, each compiled once by a donor target and reused by every target of
# its kind: "core" (Qt Core and the standard library), "ui" (core and the common widget
# headers) and "test" (ui and GoogleTest). A donor's definitions are a subset of those of
# every target that reuses it, and the headers read none of the extra ones, so GCC accepts
# the shared file (-Winvalid-pch shows when it does not).
set(SELVANTRO_PCH_HEADERS
  <QtCore/QString> <QtCore/QStringList> <QtCore/QByteArray> <QtCore/QList>
  <QtCore/QObject> <QtCore/QDateTime> <QtCore/QFile> <QtCore/QDir>
  <atomic> <cstdint> <functional> <memory> <mutex> <string> <vector>)
set(SELVANTRO_PCH_UI_HEADERS
  <QtGui/QPainter> <QtWidgets/QWidget> <QtWidgets/QDialog> <QtWidgets/QLabel>
  <QtWidgets/QPushButton> <QtWidgets/QBoxLayout>)
# GoogleTest only: no test uses GoogleMock, and its headers would grow the file that every
# test batch loads.
set(SELVANTRO_PCH_TEST_HEADERS <gtest/gtest.h>)

add_library(selvantro_pch_core OBJECT ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_link_libraries(selvantro_pch_core PRIVATE Qt6::Core Threads::Threads)
target_precompile_headers(selvantro_pch_core PRIVATE ${SELVANTRO_PCH_HEADERS})
add_library(selvantro_pch_ui OBJECT ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_link_libraries(selvantro_pch_ui PRIVATE Qt6::Widgets Threads::Threads)
target_precompile_headers(selvantro_pch_ui PRIVATE ${SELVANTRO_PCH_HEADERS} ${SELVANTRO_PCH_UI_HEADERS})
find_package(GTest REQUIRED)
add_library(selvantro_pch_test OBJECT ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_link_libraries(selvantro_pch_test PRIVATE Qt6::Widgets Threads::Threads GTest::gtest GTest::gmock)
target_precompile_headers(selvantro_pch_test PRIVATE
  ${SELVANTRO_PCH_HEADERS} ${SELVANTRO_PCH_UI_HEADERS} ${SELVANTRO_PCH_TEST_HEADERS})
# Test code (the test programs and their helpers, which share the "test" header) is
# compiled with -Og in the optimized builds: about 40% less compile time than -O2, and
# still optimized. The programs' own code keeps the build type's level.
set(SELVANTRO_TEST_OPTIMIZE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Og>)
target_compile_options(selvantro_pch_test PRIVATE ${SELVANTRO_TEST_OPTIMIZE})

# selvantro_pch(target [core|ui|test]): the target reuses that kind's header (default core).
function(selvantro_pch target)
  set(kind core)
  if(ARGC GREATER 1)
    set(kind ${ARGV1})
  endif()
  target_precompile_headers(${target} REUSE_FROM selvantro_pch_${kind})
  if(kind STREQUAL "test")
    target_compile_options(${target} PRIVATE ${SELVANTRO_TEST_OPTIMIZE})
  endif()
endfunction()

# A static library of the .cpp files in one folder (not recursive).
# Its folder's parent is the include root, so code includes "foundation/x.h".
function(selvantro_folder_library target folder)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  if(NOT srcs)
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${target} STATIC ${srcs} ${hdrs})
  if(SELVANTRO_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${SELVANTRO_UNITY_BATCH})
  endif()
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets Threads::Threads)
  if(folder MATCHES "^(controls|mainwindow|settings_dialogs)$")
    selvantro_pch(${target} ui)
  else()
    selvantro_pch(${target})
  endif()
endfunction()

# One subsystem folder as selvantro_<sub>, linked PUBLIC to the libraries of the layers
# right below it (the rest come through them): a call upward cannot link. Extra
# dependencies of a folder go into its deps.cmake.
macro(selvantro_subsystem sub)
  selvantro_folder_library(selvantro_${sub} ${sub})
  target_link_libraries(selvantro_${sub} PUBLIC ${ARGN})
  if(EXISTS ${CMAKE_SOURCE_DIR}/${sub}/deps.cmake)
    include(${CMAKE_SOURCE_DIR}/${sub}/deps.cmake)
  endif()
endmacro()

# AUTOMOC only for the targets of dir (and the folders below it) whose files hold something
# for moc. Any other target would still get a generated moc file, empty, and compile it with
# its precompiled header, whose loading alone costs seconds: one empty file for each of the
# tests and benchmarks. A target's files are its sources and the header of the same name
# beside each, as AUTOMOC scans them. The donors of the precompiled headers hold nothing for
# moc either.
function(selvantro_automoc_where_needed dir)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    selvantro_automoc_where_needed(${sub})
  endforeach()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(automoc ${target} AUTOMOC)
    if(type MATCHES "^(INTERFACE_LIBRARY|UTILITY)$" OR NOT automoc)
      continue()
    endif()
    get_target_property(srcs ${target} SOURCES)
    get_target_property(srcdir ${target} SOURCE_DIR)
    set(files "")
    foreach(src ${srcs})
      if(src MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${srcdir})
      cmake_path(REPLACE_EXTENSION src LAST_ONLY .h OUTPUT_VARIABLE header)
      list(APPEND files ${src} ${header})
    endforeach()
    list(REMOVE_DUPLICATES files)
    set(needed FALSE)
    foreach(file ${files})
      if(EXISTS ${file})
        file(STRINGS ${file} hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
        if(hits)
          set(needed TRUE)
          break()
        endif()
      endif()
    endforeach()
    if(NOT needed)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    endif()
  endforeach()
endfunction()
