# The film chain of the plug-in's default State on the OpenCL back end, against the pass kernel.
if(TARGET vorantel_backend_opencl AND TARGET vorantel_framework_opencl)
  add_executable(bench_film_chain ${CMAKE_CURRENT_LIST_DIR}/film_chain.cpp)
  vorantel_flavour_definitions(bench_film_chain opencl)
  vorantel_strict_warnings(bench_film_chain)
  target_link_libraries(bench_film_chain PRIVATE
    vorantel_framework_opencl vorantel_backend_opencl vorantel_gpu_opencl vorantel_core_opencl
    OpenCL::OpenCL ${CMAKE_DL_LIBS} opencv_core opencv_imgcodecs benchmark::benchmark)
  # The embedded program is found through the executable's exported symbols.
  set_target_properties(bench_film_chain PROPERTIES ENABLE_EXPORTS ON)
  vorantel_bench_check(bench_film_chain "BM_FilmChain/width:1920/")
endif()
