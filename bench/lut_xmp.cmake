# The MLut reader: a file read by parsing its XMP packet against the same read from its side cache.
if(TARGET vorantel_profiles_opencl)
  add_executable(bench_lut_xmp ${CMAKE_CURRENT_LIST_DIR}/lut_xmp.cpp)
  vorantel_flavour_definitions(bench_lut_xmp opencl)
  vorantel_strict_warnings(bench_lut_xmp)
  target_include_directories(bench_lut_xmp PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(bench_lut_xmp PRIVATE
    vorantel_profiles_opencl opencv_core opencv_imgcodecs benchmark::benchmark benchmark::benchmark_main)
  vorantel_bench_check(bench_lut_xmp ".")
endif()
