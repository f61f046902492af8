// The OpenCL API as the back end uses it: the 1.2 interface, so that queue creation
// without properties stays free of deprecation warnings.
#pragma once

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 120
#endif
#include <CL/cl.h>
