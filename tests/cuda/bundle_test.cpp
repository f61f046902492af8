// The CUDA deliverable as a host sees it: loaded through the project's host with the driver stub.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "HostLayouts.h"
#include "LoadedBundle.h"
#include "ofxGPURender.h"
#include "vorantel/ofxhost/Host.h"

namespace {

using namespace vorantel::ofxhost;

using test_support::Loaded;

// Loads the bundle on the first call only and hands the same `Loaded` to every test in this
// binary; it is never freed, so its plugin and bundle stay valid until the process exits.
Loaded& loaded() {
  static Loaded* l = test_support::load_bundle(CUDA_BUNDLE, "com.vorantel.halation.v5");
  return *l;
}

// Checks the bundle directory on disk: its name, a non-empty module file under Resources, and the
// binary under the Linux-x86-64 folder.
TEST(CudaBundle, CarriesTheModuleFileInItsResources) {
  const std::filesystem::path bundle = CUDA_BUNDLE;
  EXPECT_EQ(bundle.filename(), "VorantelHalationCuda_x86_64_v5.ofx.bundle");
  // `std::filesystem::file_size` throws when the file is missing, so an absent module fails this
  // test with an exception rather than a failed expectation.
  EXPECT_GT(std::filesystem::file_size(bundle / "Contents" / "Resources" / "default.fatbin"), 0u);
  EXPECT_TRUE(std::filesystem::exists(bundle / "Contents" / "Linux-x86-64" / "VorantelHalationCuda_x86_64_v5.ofx"));
}

TEST(CudaBundle, DescribesTheEffectWithCudaRendering) {
  Loaded& l = loaded();
  ASSERT_NE(l.plugin, nullptr);
  // The bundle must hold exactly one plugin, the one `loaded()` picked by identifier.
  EXPECT_EQ(l.bundle->pluginCount(), 1u);
  EXPECT_EQ(l.plugin->versionMajor(), 5u);
  const PropertyView p = l.plugin->properties();
  EXPECT_EQ(p.getString(kOfxPropLabel), "Vorantel Halation 5.3.2");
  EXPECT_EQ(p.getString(kOfxImageEffectPluginPropGrouping), "Film Emulation");
  EXPECT_EQ(p.getString(kOfxImageEffectPropCudaRenderSupported), "true");
  EXPECT_EQ(p.getString(kOfxImageEffectPropCudaStreamSupported), "true");
  EXPECT_EQ(p.getString(kOfxImageEffectPropOpenCLRenderSupported), "false");
  auto parameters = l.plugin->parameters();
  // `parameters()` returns a result that is either a value or an error; on failure the error
  // message is streamed into the assertion.
  ASSERT_TRUE(parameters) << parameters.error().message;
  EXPECT_FALSE(parameters->empty());
}

TEST(CudaBundle, ExportsOnlyTheEntryPointsAndTheOptimusHint) {
  ASSERT_NE(loaded().bundle, nullptr);
  // `RTLD_NOLOAD` returns a handle only if the library is already loaded, so this reaches the
  // module the host loaded instead of loading a second copy; the handle raises its reference count
  // until the `dlclose` below.
  void* module = dlopen(loaded().bundle->binaryPath().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  ASSERT_NE(module, nullptr);
  EXPECT_NE(dlsym(module, "OfxGetPlugin"), nullptr);
  EXPECT_NE(dlsym(module, "OfxGetNumberOfPlugins"), nullptr);
  // The hint must be an exported 32-bit value equal to 1.
  const auto* hint = static_cast<const std::uint32_t*>(dlsym(module, "NvOptimusEnablementCuda"));
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(*hint, 1u);
  // Two internal C++ symbols must not resolve, showing the binary keeps its own functions out of
  // the dynamic symbol table.
  for (const char* hidden : {"_ZN8vorantel4cuda24get_default_library_pathB5cxx11Ev", "_ZN8vorantel4cuda10check_callElPKcS2_iRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"}) {
    EXPECT_EQ(dlsym(module, hidden), nullptr) << hidden;
  }
  dlclose(module);
}

// Without a host stream the plug-in borrows one from the device cache, which has none here: the
// render fails and the host is told why.
TEST(CudaBundle, RenderWithoutAStreamOrDeviceFails) {
  ASSERT_NE(loaded().plugin, nullptr);
  auto instance = loaded().plugin->createInstance(kOfxImageEffectContextFilter);
  ASSERT_TRUE(instance) << instance.error().message;
  // Both images are 16x8 float RGBA in host memory, and the request never sets `cuda`, so the
  // plug-in gets no device images and no stream.
  ImageBuffer source = ImageBuffer::rgbaFloat(16, 8);
  ImageBuffer output = ImageBuffer::rgbaFloat(16, 8);
  RenderRequest request;
  request.source = &source;
  request.output = &output;
  request.askIdentity = false;
  const RenderResult result = (*instance)->render(request);
  EXPECT_NE(result.status, kOfxStatOK);
  ASSERT_FALSE(result.messages.empty());
  EXPECT_EQ(result.messages.front().type, "OfxMessageError");
  EXPECT_EQ(result.messages.front().text, "GPU processing mode should be enabled with CUDA");
  // Even on the failing path every image the plug-in fetched must have been released.
  EXPECT_EQ(result.unreleasedImages, 0);
}

// The preview windows a host skips need no device: they are copied on the host, at the host's row layout,
// a source of other bounds at its coordinates with transparent black around it.
TEST(CudaBundle, SkippedPreviewWindowsAreCopiedOnTheHost) {
  ASSERT_NE(loaded().plugin, nullptr);
  auto instance = loaded().plugin->createInstance(kOfxImageEffectContextFilter);
  ASSERT_TRUE(instance) << instance.error().message;
  using namespace test_support;
  ImageBuffer full = ImageBuffer::rgbaFloat(200, 180);
  // The smaller source is used only by layout cases that carry an origin.
  ImageBuffer small = ImageBuffer::rgbaFloat(layout_source_width, layout_source_height);
  for (ImageBuffer* image : {&full, &small}) {
    // Bytes follow a pattern with a period of 251, so a row copied to the wrong offset or stride
    // differs from the expected frame.
    for (std::size_t i = 0; i < image->data.size(); ++i) image->data[i] = static_cast<std::byte>(i % 251);
  }
  // Each layout case renders once into a fresh 200x180 output, so no case sees another's pixels.
  for (const LayoutCase& c : layout_cases) {
    SCOPED_TRACE(c.name);
    ImageBuffer output = ImageBuffer::rgbaFloat(200, 180);
    const RenderResult result = render_laid_out(**instance, c, c.origin ? small : full, output);
    EXPECT_EQ(result.status, kOfxStatOK);
    // Any message at all, not just an error, fails the case.
    for (const Message& m : result.messages) ADD_FAILURE() << m.type << ": " << m.text;
    // For cases with an origin the expected frame comes from `placed_frame`; for the others the
    // output must equal the full source byte for byte.
    EXPECT_EQ(output.data, (c.origin ? placed_frame(small, *c.origin, 200, 180) : full).data);
  }
}

}  // namespace
