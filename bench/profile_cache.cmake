# The film profile cache on PoCL: a first load (file from its side cache, three LUT conversions)
# against a hit.
if(TARGET vorantel_backend_opencl AND TARGET vorantel_profile_caches_opencl)
  add_executable(bench_profile_cache ${CMAKE_CURRENT_LIST_DIR}/profile_cache.cpp)
  vorantel_flavour_definitions(bench_profile_cache opencl)
  vorantel_strict_warnings(bench_profile_cache)
  target_include_directories(bench_profile_cache PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  # The embedded program is found through the executable's exported symbols.
  set_target_properties(bench_profile_cache PROPERTIES ENABLE_EXPORTS ON)
  target_link_libraries(bench_profile_cache PRIVATE
    vorantel_backend_opencl vorantel_profile_caches_opencl vorantel_gpu_opencl vorantel_core_opencl
    opencv_core opencv_imgcodecs benchmark::benchmark benchmark::benchmark_main)
  vorantel_bench_check(bench_profile_cache ".")
endif()
