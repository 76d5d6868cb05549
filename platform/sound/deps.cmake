# The sound library's own needs (FFTW for spectra); the decoder and device parts list theirs beside it.
pkg_check_modules(SND_FFTW REQUIRED IMPORTED_TARGET fftw3f)
target_link_libraries(${target} PUBLIC PkgConfig::SND_FFTW)
foreach(f deps_decoder deps_device deps_plugin)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${f}.cmake)
    include(${CMAKE_CURRENT_LIST_DIR}/${f}.cmake)
  endif()
endforeach()
# The stream source client compiles on its own: its connection class holds types of the
# file's anonymous namespace, which GCC warns about inside a unity batch, and it is the
# slowest file of the folder anyway.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/snd_cast.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
