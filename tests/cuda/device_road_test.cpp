// The CUDA deliverable on the device road, built with the stand-ins for the driver and the runtime's
// copies (tests/cuda/CMakeLists.txt): whenever the host enables CUDA the images are device memory, with
// the host's stream or, when it gives none, on the default stream that the render waits for.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LoadedBundle.h"
#include "fake_driver.h"
#include "ofxGPURender.h"
#include "vorantel/ofxhost/Host.h"

namespace {

using namespace vorantel::ofxhost;

struct FakeLoaded {
  test_support::Loaded* loaded = nullptr;
  fake_driver::State* fakes = nullptr;  // the bundle's own record
};

FakeLoaded& fake_loaded() {
  static FakeLoaded l = [] {
    FakeLoaded made{test_support::load_bundle(FAKE_CUDA_BUNDLE, "com.vorantel.halation.v5"), nullptr};
    if (!made.loaded->bundle) return made;
    void* module = dlopen(made.loaded->bundle->binaryPath().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (module != nullptr) {
      using Record = fake_driver::State* (*)();
      if (auto record = reinterpret_cast<Record>(dlsym(module, "VorantelTestFakeCuda"))) made.fakes = record();
      dlclose(module);
    }
    return made;
  }();
  return l;
}

std::string call_text(const fake_driver::RuntimeCall& call) {
  const char* kind = call.kind == cudaMemcpyDeviceToDevice ? "device to device"
                     : call.kind == cudaMemcpyDefault      ? ""
                                                           : "host involved";
  return call.name + " " + kind + " on " + std::to_string(reinterpret_cast<std::uintptr_t>(call.stream));
}

CUdeviceptr address(ImageBuffer& image) { return reinterpret_cast<CUdeviceptr>(image.data.data()); }

// Renders as a CUDA host with both images in (stand-in) device memory, recording the calls from here on.
RenderResult render_on_device(FakeLoaded& l, Instance& instance, ImageBuffer& source, ImageBuffer& output,
                              CUstream stream) {
  l.fakes->allocations = {{address(source), source.data.size()}, {address(output), output.data.size()}};
  l.fakes->runtime_calls.clear();
  RenderRequest request;
  request.source = &source;
  request.output = &output;
  request.cuda = true;
  request.cudaStream = stream;
  return instance.render(request);
}

std::vector<std::string> recorded_calls(const FakeLoaded& l) {
  std::vector<std::string> calls;
  for (const auto& call : l.fakes->runtime_calls) calls.push_back(call_text(call));
  return calls;
}

// A preview window: the frame goes up and comes back unchanged, so the copies show in the output too.
TEST(CudaDeviceRoad, ImagesAreDeviceMemoryWithOrWithoutAStream) {
  FakeLoaded& l = fake_loaded();
  ASSERT_NE(l.loaded->plugin, nullptr);
  ASSERT_NE(l.fakes, nullptr);
  auto instance = l.loaded->plugin->createInstance(kOfxImageEffectContextFilter);
  ASSERT_TRUE(instance) << instance.error().message;
  ImageBuffer source = ImageBuffer::rgbaFloat(200, 180);
  for (std::size_t i = 0; i < source.data.size(); ++i) source.data[i] = static_cast<std::byte>(i % 253);
  const auto host_stream = reinterpret_cast<CUstream>(std::uintptr_t{0x7a000});
  const struct {
    const char* name;
    CUstream given;
    CUstream used;
    bool waited;
  } cases[] = {{"without a stream", nullptr, CU_STREAM_LEGACY, true}, {"on the host's stream", host_stream, host_stream, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBuffer output = ImageBuffer::rgbaFloat(200, 180);
    const RenderResult result = render_on_device(l, **instance, source, output, c.given);
    EXPECT_EQ(result.status, kOfxStatOK);
    for (const Message& m : result.messages) ADD_FAILURE() << m.type << ": " << m.text;
    EXPECT_EQ(output.data, source.data);

    std::vector<std::string> expected = {call_text({"copy to array", cudaMemcpyDeviceToDevice, c.used}),
                                         call_text({"copy from array", cudaMemcpyDeviceToDevice, c.used})};
    // The host has no stream to wait on: the render ends when the work has.
    if (c.waited) expected.push_back(call_text({"synchronize", cudaMemcpyDefault, c.used}));
    EXPECT_EQ(recorded_calls(l), expected);
    EXPECT_EQ(l.fakes->live_arrays, 0);
  }
}

// A render without a host stream that fails after copies were queued on the default stream still waits for
// them: the host may free or reuse its buffers as soon as the render returns.
TEST(CudaDeviceRoad, FailedRenderWithoutAStreamWaitsForItsCopies) {
  FakeLoaded& l = fake_loaded();
  ASSERT_NE(l.loaded->plugin, nullptr);
  ASSERT_NE(l.fakes, nullptr);
  auto instance = l.loaded->plugin->createInstance(kOfxImageEffectContextFilter);
  ASSERT_TRUE(instance) << instance.error().message;
  ImageBuffer source = ImageBuffer::rgbaFloat(200, 180);
  const struct {
    const char* name;
    cudaError_t copy_from_array;
    int arrays_until_failure;
    std::vector<const char*> queued;  // before the failure, on the default stream
    OfxStatus status;
  } cases[] = {
      {"the download fails", cudaErrorLaunchFailure, -1, {"copy to array", "copy from array"}, kOfxStatFailed},
      {"the result texture cannot be made", cudaSuccess, 1, {"copy to array"}, kOfxStatErrMemory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBuffer output = ImageBuffer::rgbaFloat(200, 180);
    l.fakes->copy_from_array_result = c.copy_from_array;
    l.fakes->arrays_until_failure = c.arrays_until_failure;
    const RenderResult result = render_on_device(l, **instance, source, output, nullptr);
    l.fakes->copy_from_array_result = cudaSuccess;
    l.fakes->arrays_until_failure = -1;
    EXPECT_EQ(result.status, c.status);

    std::vector<std::string> expected;
    for (const char* name : c.queued) expected.push_back(call_text({name, cudaMemcpyDeviceToDevice, CU_STREAM_LEGACY}));
    expected.push_back(call_text({"synchronize", cudaMemcpyDefault, CU_STREAM_LEGACY}));
    EXPECT_EQ(recorded_calls(l), expected);
    EXPECT_EQ(l.fakes->live_arrays, 0);
  }
}

}  // namespace
