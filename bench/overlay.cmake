# Overlay and colour-checker benchmarks on the OpenCL back end, beside the pass-kernel copy.
if(TARGET vorantel_backend_opencl)
  add_executable(bench_overlay ${CMAKE_CURRENT_LIST_DIR}/overlay.cpp)
  vorantel_flavour_definitions(bench_overlay opencl)
  vorantel_strict_warnings(bench_overlay)
  target_link_libraries(bench_overlay PRIVATE
    vorantel_backend_opencl vorantel_gpu_opencl vorantel_core_opencl benchmark::benchmark benchmark::benchmark_main)
  vorantel_bench_check(bench_overlay "BM_OverlayKernel/1920/|BM_Legend|BM_CCGenerator/0/")
endif()
