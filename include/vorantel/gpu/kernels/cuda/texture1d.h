#ifndef VORANTEL_GPU_KERNELS_CUDA_TEXTURE1D_H
#define VORANTEL_GPU_KERNELS_CUDA_TEXTURE1D_H

#include "vorantel/gpu/kernels/cuda/texture.h"

namespace vorantel {
namespace nvcc {

// Fields after the virtual-table pointer: the kernel-visible ones (texture1d_fields), then the
// host-only array and label. The CUDA back end defines the constructor and destructor (they make
// and release the array, the surface object and the texture object with the context current).
template <class T>
class texture1d final : public texture, public texture1d_fields {
 public:
  texture1d(std::size_t width, bool normalized_coords);
  ~texture1d();
  texture1d(const texture1d&) = delete;
  texture1d& operator=(const texture1d&) = delete;

  cudaArray_t get_contents() override { return mem_; }
  cudaArray_const_t get_contents() const override { return mem_; }
  const std::string& get_label() const override { return label_; }
  void set_label(const std::string& label) override { label_ = label; }
  std::size_t get_width() const override { return width_; }
  std::size_t get_height() const override { return 1; }
  std::size_t get_depth() const override { return 1; }
  bool is_half() const override { return false; }

 private:
  cudaArray_t mem_ = nullptr;
  std::string label_;
};

#if !defined(__CUDACC__)
// Kernels read the object through texture1d_view: the fields must follow the virtual-table pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(texture1d<unsigned char>, texture_) == offsetof(texture1d_view, data));
#pragma GCC diagnostic pop
#endif

}  // namespace nvcc
}  // namespace vorantel

#endif
