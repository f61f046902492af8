# A frame through the host and the plug-in (host memory and OpenCL host roads), beside the film
# chain alone on textures, at 1920x1080 and 3840x2160.
if(TARGET VorantelHalationOpenCL_x86_64_v5)
  add_executable(bench_plugin_render ${CMAKE_CURRENT_LIST_DIR}/plugin_render.cpp)
  vorantel_flavour_definitions(bench_plugin_render opencl)
  vorantel_strict_warnings(bench_plugin_render)
  get_target_property(halation_bundle VorantelHalationOpenCL_x86_64_v5 OFX_BUNDLE_DIR)
  target_compile_definitions(bench_plugin_render PRIVATE HALATION_BUNDLE="${halation_bundle}")
  target_link_libraries(bench_plugin_render PRIVATE
    ofx_host vorantel_framework_opencl vorantel_backend_opencl vorantel_gpu_opencl vorantel_core_opencl
    OpenCL::OpenCL ${CMAKE_DL_LIBS} benchmark::benchmark)
  # The embedded program is found through the executable's exported symbols.
  set_target_properties(bench_plugin_render PROPERTIES ENABLE_EXPORTS ON)
  add_dependencies(bench_plugin_render VorantelHalationOpenCL_x86_64_v5)
  vorantel_bench_check(bench_plugin_render "BM_PluginRenderOpenCLHost/1920/")
endif()
