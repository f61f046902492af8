# CUDA module of the shared kernel text, compiled by nvcc (C++20) into a fatbin.
#
# vorantel_cuda_module(TARGET name SOURCE file.cu OUTPUT file [ARCHITECTURES sm ...] [INCLUDES dir ...]
#                      [OPTIONS nvcc-option ...])
#   Builds OUTPUT with `nvcc --fatbin`, as part of ALL, with header dependencies from nvcc's depfile.
#   Each architecture NN gets real code sm_NN; the last one also gets its PTX for newer devices.
# Any area may include this file; the module target is made once, and VORANTEL_CUDA_FATBIN names it.
include_guard(DIRECTORY)

set(VORANTEL_NVCC "${VORANTEL_CUDA_ROOT}/bin/nvcc" CACHE FILEPATH "nvcc used for the CUDA kernel module")
set(VORANTEL_CUDA_ARCHITECTURES 75 CACHE STRING "Real architectures of the CUDA kernel module")
# Further nvcc options of the default module (e.g. --no-compress, so its kernels can be listed).
set(VORANTEL_CUDA_MODULE_OPTIONS "" CACHE STRING "Further nvcc options of the CUDA kernel module")

function(vorantel_cuda_module)
  cmake_parse_arguments(ARG "" "TARGET;SOURCE;OUTPUT" "ARCHITECTURES;INCLUDES;OPTIONS" ${ARGN})
  if(NOT ARG_ARCHITECTURES)
    set(ARG_ARCHITECTURES ${VORANTEL_CUDA_ARCHITECTURES})
  endif()
  set(gencode)
  foreach(arch IN LISTS ARG_ARCHITECTURES)
    list(APPEND gencode -gencode arch=compute_${arch},code=sm_${arch})
  endforeach()
  list(GET ARG_ARCHITECTURES -1 last)
  list(APPEND gencode -gencode arch=compute_${last},code=compute_${last})
  set(includes -I${CMAKE_SOURCE_DIR}/include -I${CMAKE_SOURCE_DIR}/framework/shaders
               -I${CMAKE_SOURCE_DIR}/framework/include)
  foreach(dir IN LISTS ARG_INCLUDES)
    list(APPEND includes -I${dir})
  endforeach()
  get_filename_component(out_dir "${ARG_OUTPUT}" DIRECTORY)
  # -c changes nothing in nvcc's output (--fatbin still decides it, byte for byte), but without it ccache
  # takes the call for a link and never caches it: each build would spend half a minute of a core on it.
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${out_dir}"
    COMMAND ${VORANTEL_COMPILE_LAUNCHER} "${VORANTEL_NVCC}" -std=c++20 --fatbin -c ${gencode} ${includes} ${ARG_OPTIONS}
            -Werror all-warnings -MD -MF "${ARG_OUTPUT}.d" -o "${ARG_OUTPUT}" "${ARG_SOURCE}"
    DEPENDS "${ARG_SOURCE}"
    DEPFILE "${ARG_OUTPUT}.d"
    COMMENT "nvcc: compiling the CUDA kernel module ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${ARG_TARGET} ALL DEPENDS "${ARG_OUTPUT}")
endfunction()

# The kernel module of the CUDA deliverable: every kernel header, through one translation unit.
set(VORANTEL_CUDA_KERNELS_SOURCE "${CMAKE_SOURCE_DIR}/include/vorantel/gpu/kernels/cuda/VorantelKernels.cu")
set(VORANTEL_CUDA_FATBIN "${CMAKE_BINARY_DIR}/cuda/default.fatbin")
if(VORANTEL_WITH_CUDA AND NOT TARGET vorantel_cuda_kernels)
  vorantel_cuda_module(TARGET vorantel_cuda_kernels SOURCE "${VORANTEL_CUDA_KERNELS_SOURCE}"
                       OUTPUT "${VORANTEL_CUDA_FATBIN}" OPTIONS ${VORANTEL_CUDA_MODULE_OPTIONS})
endif()
