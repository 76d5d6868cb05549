# The sound library's own needs (FFTW for spectra); the decoder and device parts list theirs beside it.
pkg_check_modules(SND_FFTW REQUIRED IMPORTED_TARGET fftw3f)
target_link_libraries(${target} PUBLIC PkgConfig::SND_FFTW)
foreach(f deps_decoder deps_device deps_plugin)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${f}.cmake)
    include(${CMAKE_CURRENT_LIST_DIR}/${f}.cmake)
  endif()
endforeach()
