#ifndef VORANTEL_GPU_KERNELS_CUDA_TEXTURE_H
#define VORANTEL_GPU_KERNELS_CUDA_TEXTURE_H

// A CUDA array with a surface object (kernel writes) and a texture object (kernel reads): the host
// side of a texture argument. Kernels receive a byte copy of the object and read it through the
// matching view of texture_views.h; the layout of every class here is fixed by that.

#include "vorantel/gpu/kernels/cuda/texture_views.h"

#include <driver_types.h>

#include <cstddef>
#include <string>

namespace vorantel {
namespace nvcc {

// No data and no virtual destructor: objects are always destroyed as their own (final) type.
class texture {
 public:
  virtual cudaArray_t get_contents() = 0;
  virtual cudaArray_const_t get_contents() const = 0;
  virtual const std::string& get_label() const = 0;
  virtual void set_label(const std::string& label) = 0;
  virtual std::size_t get_width() const = 0;
  virtual std::size_t get_height() const = 0;
  virtual std::size_t get_depth() const = 0;
  virtual bool is_half() const = 0;

 protected:
  texture() = default;
  ~texture() = default;
  texture(const texture&) = default;
  texture& operator=(const texture&) = default;
};

}  // namespace nvcc
}  // namespace vorantel

#endif
