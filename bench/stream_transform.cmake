# Stream transform, its LUT cache and the CLUT conversion on the OpenCL back end, reported beside
# the pass-kernel copy of the same frame.
if(TARGET vorantel_backend_opencl)
  add_executable(bench_stream_transform ${CMAKE_CURRENT_LIST_DIR}/stream_transform.cpp)
  vorantel_flavour_definitions(bench_stream_transform opencl)
  vorantel_strict_warnings(bench_stream_transform)
  target_link_libraries(bench_stream_transform PRIVATE
    vorantel_backend_opencl vorantel_gpu_opencl vorantel_core_opencl benchmark::benchmark benchmark::benchmark_main)
  vorantel_bench_check(bench_stream_transform "/1920/|CacheHit|SquareToCube")
endif()
