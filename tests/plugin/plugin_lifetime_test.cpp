// The device memory the plug-in keeps between renders is given back when its last instance goes.
// This program defines and exports the OpenCL calls that make and release images, so the
// plug-in's calls land here first and the test knows which of its frame-sized images are alive.

#include "PluginFixture.h"

#define CL_TARGET_OPENCL_VERSION 300
#include <CL/cl.h>
#include <dlfcn.h>

#include <mutex>
#include <set>

namespace plugin_test {
namespace {

// A frame size nothing else in the chain uses.
constexpr int frame_width = 97, frame_height = 71;

std::mutex images_mutex;
std::set<cl_mem> frame_images;  // made and not yet released by the plug-in

template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

std::size_t live_frame_images() {
  std::lock_guard lock(images_mutex);
  return frame_images.size();
}

}  // namespace
}  // namespace plugin_test

extern "C" {

CL_API_ENTRY cl_mem CL_API_CALL clCreateImage(cl_context context, cl_mem_flags flags, const cl_image_format* format,
                                              const cl_image_desc* desc, void* host_ptr, cl_int* status) {
  static const auto real = plugin_test::next<decltype(&clCreateImage)>("clCreateImage");
  const cl_mem image = real(context, flags, format, desc, host_ptr, status);
  if (image != nullptr && desc->image_width == plugin_test::frame_width &&
      desc->image_height == plugin_test::frame_height) {
    std::lock_guard lock(plugin_test::images_mutex);
    plugin_test::frame_images.insert(image);
  }
  return image;
}

// The plug-in holds one reference on each object it makes and retains none: its release is its last.
CL_API_ENTRY cl_int CL_API_CALL clReleaseMemObject(cl_mem memory) {
  static const auto real = plugin_test::next<decltype(&clReleaseMemObject)>("clReleaseMemObject");
  {
    std::lock_guard lock(plugin_test::images_mutex);
    plugin_test::frame_images.erase(memory);
  }
  return real(memory);
}

}  // extern "C"

namespace plugin_test {
namespace {

// Frames on both roads (host memory, the host's OpenCL queue), then the instance goes: no image
// the chain made may stay held for renders that will not come.
TEST(PluginLifetime, TheLastInstanceGivesTheKeptMemoryBack) {
  auto instance = make_instance();
  ASSERT_NE(instance, nullptr);
  const ImageBuffer source = light_frame(frame_width, frame_height, 10);
  for (const bool opencl : {false, true, false}) {
    ImageBuffer output = ImageBuffer::rgbaFloat(frame_width, frame_height);
    ASSERT_EQ(render(*instance, source, output, opencl).status, kOfxStatOK);
  }
  instance.reset();
  EXPECT_EQ(live_frame_images(), 0u) << "frame-sized images still held with no instance left";
}

}  // namespace
}  // namespace plugin_test
