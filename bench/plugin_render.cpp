// One frame rendered through the project's host and the halation plug-in at its defaults, on the
// host-memory road (the plug-in borrows a queue and copies the frame in and out) and on the
// OpenCL host road (the frame is a device buffer of the host's queue), beside the film chain of
// the same State alone on device textures. The difference is the cost of the transfers and of
// the OFX round trip; the host's own buffer work on the OpenCL host road is measured apart.
// Besides the wall time, cpu_ms gives the processor time per render (steadier on a loaded machine).
//
//   VORANTEL_USER_LOCAL=/tmp/vorantel-bench build/bench/bench_plugin_render
#include <benchmark/benchmark.h>

#define CL_TARGET_OPENCL_VERSION 300
#include <CL/cl.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "support/BenchSupport.h"
#include "vorantel/State.h"
#include "vorantel/framework/Film.h"
#include "vorantel/gpu/RgbaTransfer.h"
#include "vorantel/gpu/Texture.h"
#include "vorantel/ofxhost/Host.h"

namespace {

using namespace vorantel::ofxhost;

struct Loaded {
  Host host;
  std::unique_ptr<Bundle> bundle;
  std::unique_ptr<Instance> instance;
};

Loaded* loaded() {
  static Loaded* l = [] {
    auto* l = new Loaded;
    auto b = l->host.load(HALATION_BUNDLE);
    if (!b) return l;
    l->bundle = std::move(*b);
    if (Plugin* plugin = l->bundle->find("com.vorantel.halation.v5")) {
      auto i = plugin->createInstance();
      if (i) l->instance = std::move(*i);
    }
    return l;
  }();
  return l;
}

// A dark frame with a grid of bright lights.
ImageBuffer night_frame(int width, int height) {
  ImageBuffer image = ImageBuffer::rgbaFloat(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float* p = image.pixel(x, y);
      const bool lit = (x / 24) % 8 == 3 && (y / 24) % 6 == 2;
      p[0] = lit ? 1.0f : 0.05f;
      p[1] = lit ? 0.95f : 0.05f;
      p[2] = lit ? 0.9f : 0.06f;
      p[3] = 1.0f;
    }
  }
  return image;
}

// Processor milliseconds per iteration since start, device threads included: steadier than the
// wall time on a loaded machine, as the device is the CPU here.
void count_cpu(benchmark::State& state, double start) {
  state.counters["cpu_ms"] = (vorantel::bench::cpu_seconds() - start) * 1e3 / static_cast<double>(state.iterations());
}

void count_frames(benchmark::State& state, int width, int height) {
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(width) * height);
}

void BM_PluginRender(benchmark::State& state, bool opencl) {
  Loaded* l = loaded();
  if (!l->instance) {
    state.SkipWithError("the plug-in could not be loaded");
    return;
  }
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const ImageBuffer source = night_frame(width, height);
  ImageBuffer output = ImageBuffer::rgbaFloat(width, height);
  RenderRequest request;
  request.source = &source;
  request.output = &output;
  request.opencl = opencl;
  if (l->instance->render(request).status != kOfxStatOK) {  // builds the programs outside the measurement
    state.SkipWithError("render failed");
    return;
  }
  const double cpu = vorantel::bench::cpu_seconds();
  for (auto _ : state) {
    benchmark::DoNotOptimize(l->instance->render(request).status);
  }
  count_cpu(state, cpu);
  count_frames(state, width, height);
}

void BM_PluginRenderHostMemory(benchmark::State& state) { BM_PluginRender(state, false); }
void BM_PluginRenderOpenCLHost(benchmark::State& state) { BM_PluginRender(state, true); }

// The State the plug-in renders with by default.
vorantel::State plugin_state() {
  vorantel::State s = vorantel::apply_feature_mask(vorantel::State{}, 0x605);
  s.halation_options.enabled = true;
  s.input.precision_half = true;
  return s;
}

void BM_FilmChainAlone(benchmark::State& state) {
  const void* queue = vorantel::bench::queue_or_skip(state);
  if (queue == nullptr) return;
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const ImageBuffer frame = night_frame(width, height);
  // Half-float textures, as the plug-in makes them at its default precision.
  vorantel::Rgba2Texture upload(queue, reinterpret_cast<const float*>(frame.data.data()),
                                static_cast<std::size_t>(width), static_cast<std::size_t>(height), false, true);
  const auto source = upload.get_texture();
  const auto destination = source->get_desc().make(queue);
  const vorantel::State s = plugin_state();
  const auto run = [&] {
    vorantel::processor::Film film(queue, s, nullptr, nullptr, false, "");
    film.set_source(source);
    film.set_destination(destination);
    film.process();
    vorantel::bench::finish(queue);
  };
  run();
  const double cpu = vorantel::bench::cpu_seconds();
  for (auto _ : state) run();
  count_cpu(state, cpu);
  count_frames(state, width, height);
}

// The host's own buffer work on the OpenCL host road, apart from the plug-in's: a source and an
// output buffer made and filled from host memory, and the output read back, as the host does.
void BM_HostBufferWork(benchmark::State& state) {
  const void* queue = vorantel::bench::queue_or_skip(state);
  if (queue == nullptr) return;
  auto* q = static_cast<cl_command_queue>(const_cast<void*>(queue));
  cl_context context = nullptr;
  clGetCommandQueueInfo(q, CL_QUEUE_CONTEXT, sizeof(context), &context, nullptr);
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const ImageBuffer source = night_frame(width, height);
  ImageBuffer output = ImageBuffer::rgbaFloat(width, height);
  const std::size_t bytes = source.data.size();
  const auto filled = [&](const void* data) {
    cl_int status = CL_SUCCESS;
    cl_mem mem = clCreateBuffer(context, CL_MEM_READ_WRITE, bytes, nullptr, &status);
    clEnqueueWriteBuffer(q, mem, CL_TRUE, 0, bytes, data, 0, nullptr, nullptr);
    return mem;
  };
  const double cpu = vorantel::bench::cpu_seconds();
  for (auto _ : state) {
    cl_mem in = filled(source.data.data());
    cl_mem out = filled(output.data.data());
    clFinish(q);
    clEnqueueReadBuffer(q, out, CL_TRUE, 0, bytes, output.data.data(), 0, nullptr, nullptr);
    clReleaseMemObject(in);
    clReleaseMemObject(out);
  }
  count_cpu(state, cpu);
  count_frames(state, width, height);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
}

}  // namespace

BENCHMARK(BM_FilmChainAlone)->Apply(sizes);
BENCHMARK(BM_PluginRenderHostMemory)->Apply(sizes);
BENCHMARK(BM_PluginRenderOpenCLHost)->Apply(sizes);
BENCHMARK(BM_HostBufferWork)->Apply(sizes);

int main(int argc, char** argv) {
  // The plug-in's user container stays out of the user's home unless asked otherwise.
  setenv("VORANTEL_USER_LOCAL", "/tmp/vorantel-bench", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
