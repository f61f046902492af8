// A module that carries the back end, as a plug-in does; loaded by embedded_test.cpp.
#include <cstddef>
#include <cstring>
#include <string>

#include "vorantel/opencl/Program.h"

extern "C" __attribute__((visibility("default"))) size_t embedded_program_probe(int* lookup_kind,
                                                                                size_t* looked_up_size) {
  size_t size = 0;
  int kind = -1;
  const char* text = vorantel::opencl::find_embedded_source(vorantel::opencl::kKernelLibraryName, &size, &kind);
  *lookup_kind = text != nullptr ? -1 : kind;
  *looked_up_size = text != nullptr ? size : 0;
  std::string program;
  vorantel::opencl::get_kernel_library_source(program);
  return program.size();
}
