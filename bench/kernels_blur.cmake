# Blur benchmarks on the OpenCL back end, reported beside the pass-kernel copy of the same frame.
if(TARGET vorantel_backend_opencl)
  add_executable(bench_kernels_blur ${CMAKE_CURRENT_LIST_DIR}/kernels_blur.cpp)
  vorantel_flavour_definitions(bench_kernels_blur opencl)
  vorantel_strict_warnings(bench_kernels_blur)
  target_link_libraries(bench_kernels_blur PRIVATE
    vorantel_backend_opencl vorantel_gpu_opencl vorantel_core_opencl benchmark::benchmark benchmark::benchmark_main)
  vorantel_bench_check(bench_kernels_blur "Blur/2/")
endif()
