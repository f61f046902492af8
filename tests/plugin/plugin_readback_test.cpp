// Downloads the OpenCL runtime refuses. This program defines the OpenCL calls that read a frame
// back and exports them, so the plug-in's calls land here; unless a test arms one to fail, each
// forwards to the OpenCL loader.

#include "PluginFixture.h"

#define CL_TARGET_OPENCL_VERSION 300
#include <CL/cl.h>
#include <dlfcn.h>

#include <atomic>
#include <string>

namespace plugin_test {
namespace {

// Which readback call the next render refuses; with none, every wrapper forwards. It is atomic so
// that a wrapper reading it on a plug-in thread and the test writing it between renders are well
// defined.
enum class Refused { none, read_image, copy_image_to_buffer, read_buffer };
std::atomic<Refused> refused{Refused::none};

// Finds the definition of the named call that comes after this program's in the lookup order,
// which is the OpenCL loader's. The wrappers therefore reach the loader instead of themselves.
// dlsym yields null when no later definition exists.
template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace
}  // namespace plugin_test

using plugin_test::Refused;
using plugin_test::refused;

extern "C" {

CL_API_ENTRY cl_int CL_API_CALL clEnqueueReadImage(cl_command_queue queue, cl_mem image, cl_bool blocking,
                                                   const size_t* origin, const size_t* region, size_t row_pitch,
                                                   size_t slice_pitch, void* ptr, cl_uint waits,
                                                   const cl_event* wait_list, cl_event* event) {
  // The refusal is checked before the real entry is resolved, so a refused call never reaches the
  // runtime. The plug-in sees CL_OUT_OF_RESOURCES as the call's status.
  if (refused == Refused::read_image) return CL_OUT_OF_RESOURCES;
  // Resolved once, on the first call that is not refused; a static local's initialisation is
  // thread-safe in C++11.
  static const auto real = plugin_test::next<decltype(&clEnqueueReadImage)>("clEnqueueReadImage");
  return real(queue, image, blocking, origin, region, row_pitch, slice_pitch, ptr, waits, wait_list, event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueCopyImageToBuffer(cl_command_queue queue, cl_mem image, cl_mem buffer,
                                                           const size_t* origin, const size_t* region, size_t offset,
                                                           cl_uint waits, const cl_event* wait_list, cl_event* event) {
  // Same pattern as clEnqueueReadImage: a refused copy returns before the loader is touched.
  if (refused == Refused::copy_image_to_buffer) return CL_OUT_OF_RESOURCES;
  static const auto real = plugin_test::next<decltype(&clEnqueueCopyImageToBuffer)>("clEnqueueCopyImageToBuffer");
  return real(queue, image, buffer, origin, region, offset, waits, wait_list, event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueReadBuffer(cl_command_queue queue, cl_mem buffer, cl_bool blocking,
                                                    size_t offset, size_t size, void* ptr, cl_uint waits,
                                                    const cl_event* wait_list, cl_event* event) {
  // Same pattern again for the buffer read, which the half-precision host-memory case depends on.
  if (refused == Refused::read_buffer) return CL_OUT_OF_RESOURCES;
  static const auto real = plugin_test::next<decltype(&clEnqueueReadBuffer)>("clEnqueueReadBuffer");
  return real(queue, buffer, blocking, offset, size, ptr, waits, wait_list, event);
}

}  // extern "C"

namespace plugin_test {
namespace {

// Each case refuses one of the three downloads and expects exactly one error whose text names what
// could not be read. The last render shows that the failure leaves the instance able to render
// again.
TEST(PluginReadBack, RefusedDownloadFailsTheRenderWithItsMessage) {
  const struct {
    Refused call;
    const char* precision;
    bool opencl;  // the host's own queue and buffers
    const char* message;
  } cases[] = {
      {Refused::read_image, "normal", false, "Output image could not be written: Texture could not be read"},
      {Refused::copy_image_to_buffer, "normal", true, "Output image could not be written: Texture could not be read"},
      {Refused::read_buffer, "half", false, "Output image could not be written: Memory could not be read"},
  };
  const ImageBuffer source = light_frame();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.precision << (c.opencl ? " on the host's queue" : " in host memory"));
    auto instance = make_instance();
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->setString("precisionComputation", c.precision));
    ImageBuffer output = ImageBuffer::rgbaFloat(source.width, source.height);
    // Armed only around the failing render and cleared before any ASSERT. An early return from a
    // failed assertion therefore cannot leave later renders refused.
    refused = c.call;
    const RenderResult failed = render(*instance, source, output, c.opencl);
    refused = Refused::none;
    EXPECT_EQ(failed.status, kOfxStatFailed);
    // ASSERT rather than EXPECT, so messages[0] is never read from an empty list.
    ASSERT_EQ(failed.messages.size(), 1u);
    EXPECT_EQ(failed.messages[0].type, kOfxMessageError);
    EXPECT_EQ(failed.messages[0].text, c.message);
    // The same render goes through once the runtime reads again.
    EXPECT_EQ(render(*instance, source, output, c.opencl).status, kOfxStatOK);
  }
}

}  // namespace
}  // namespace plugin_test
