# A compiler cache (ccache), where installed, in front of g++ and nvcc: CI builds the same sources in
# the normal build and again in the CUDA-only one, and worktrees build them once more. Paths are
# hashed relative to the folder above the source tree, so that builds in other folders and clones
# beside each other share what they compiled. VORANTEL_COMPILER_CACHE=OFF builds without it.
option(VORANTEL_COMPILER_CACHE "Compile through ccache where it is installed" ON)
find_program(VORANTEL_CCACHE ccache)
set(VORANTEL_COMPILE_LAUNCHER "")
if(VORANTEL_COMPILER_CACHE AND VORANTEL_CCACHE)
  get_filename_component(vorantel_cache_base "${CMAKE_SOURCE_DIR}/.." ABSOLUTE)
  set(VORANTEL_COMPILE_LAUNCHER
      "${CMAKE_COMMAND}" -E env "CCACHE_BASEDIR=${vorantel_cache_base}" CCACHE_NOHASHDIR=true
      "${VORANTEL_CCACHE}")
  set(CMAKE_C_COMPILER_LAUNCHER ${VORANTEL_COMPILE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VORANTEL_COMPILE_LAUNCHER})
endif()
