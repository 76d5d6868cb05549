# Shared build helpers.

# Precompiled headers: the Qt and standard headers every library uses.
set(SELVANTRO_PCH_HEADERS
  <QtCore/QString> <QtCore/QStringList> <QtCore/QByteArray> <QtCore/QList>
  <QtCore/QObject> <QtCore/QDateTime> <QtCore/QFile> <QtCore/QDir>
  <atomic> <cstdint> <functional> <memory> <mutex> <string> <vector>)

function(selvantro_pch target)
  target_precompile_headers(${target} PRIVATE ${SELVANTRO_PCH_HEADERS})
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
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets Threads::Threads)
  selvantro_pch(${target})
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
