# The CUDA deliverable: the same plug-in on the CUDA back end, carrying the kernel module file
# default.fatbin in Contents/Resources, where the back end looks for it next to the library.
# Included by ofx/plugin/CMakeLists.txt after vorantel_halation_bundle is defined.
if(TARGET vorantel_backend_cuda AND TARGET vorantel_framework_cuda AND COMMAND vorantel_halation_bundle)
  include(VorantelCudaKernels)
  vorantel_halation_bundle(cuda VorantelHalationCuda_x86_64_v5 EXTRA_EXPORTS NvOptimusEnablementCuda)
  get_target_property(cuda_bundle_dir VorantelHalationCuda_x86_64_v5 OFX_BUNDLE_DIR)
  set(cuda_bundle_module ${cuda_bundle_dir}/Contents/Resources/default.fatbin)
  add_custom_command(
    OUTPUT ${cuda_bundle_module}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VORANTEL_CUDA_FATBIN} ${cuda_bundle_module}
    DEPENDS ${VORANTEL_CUDA_FATBIN} vorantel_cuda_kernels
    COMMENT "Placing the CUDA kernel module in the CUDA bundle"
    VERBATIM)
  add_custom_target(VorantelHalationCuda_x86_64_v5_module ALL DEPENDS ${cuda_bundle_module})
  add_dependencies(VorantelHalationCuda_x86_64_v5 VorantelHalationCuda_x86_64_v5_module)
endif()
