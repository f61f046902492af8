// The CUDA module: every kernel of the shared kernel text, compiled by nvcc into one file.
// Kernel headers that later join the OpenCL program are listed here too.

#include "vorantel/gpu/kernels/lib.h"
#include "shared/RgbaStream.h"
