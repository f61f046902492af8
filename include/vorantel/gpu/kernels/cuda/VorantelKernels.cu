// The CUDA module: the same kernel text as the OpenCL program, compiled by nvcc into one file.
// The OpenCL kernel file is only a list of shared headers, so it is the one list for both builds.

#include "vorantel/gpu/kernels/lib.h"
#include "shared/RgbaStream.h"

#if __has_include("opencl/VorantelKernel.cl")
#include "opencl/VorantelKernel.cl"
#endif
