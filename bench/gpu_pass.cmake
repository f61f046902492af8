# Baseline GPU benchmarks on the OpenCL back end: the pass kernel and frame transfers.
if(TARGET vorantel_backend_opencl)
  add_executable(bench_gpu_pass ${CMAKE_CURRENT_LIST_DIR}/gpu_pass.cpp)
  vorantel_flavour_definitions(bench_gpu_pass opencl)
  vorantel_strict_warnings(bench_gpu_pass)
  target_link_libraries(bench_gpu_pass PRIVATE
    vorantel_backend_opencl vorantel_gpu_opencl vorantel_core_opencl benchmark::benchmark benchmark::benchmark_main)
  vorantel_bench_check(bench_gpu_pass "/1920/1080")
endif()
