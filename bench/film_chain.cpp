// The film chain over float RGBA frames, built anew per frame as a render call does: the plug-in's
// default State (feature mask 0x605, halation on) and, at 3840x2160, on top of it:
//   - the texture side (bloom with halation in their mixer, vignette, grain, the output blend, gate
//     weave and false colours between the camera section's stream transforms, every item on), once
//     with film grain and once with scan grain;
//   - the colour side (a camera stream with its camera profile, the stream transforms, print,
//     normalize, film and print-media profiles, the Cineon print log, expand, colour head,
//     saturation, film breath, every item on);
//   - both sides, every item of both chains on, with the grains off and with film grain.
// The profile files are written by the benchmark (36-entry LUTs: 216x216 square items, the nearest
// square size to 33) and loaded into the process-wide profile caches by the first render.
// Reported per chain and frame size:
//   - time per frame (ms) and as a multiple of the pass-kernel copy of the same frame ("copies"),
//     and the same ratio of the processor time the process spends ("cpu_copies": the device is the
//     CPU here, so this one holds steady on a loaded machine);
//   - the peak device memory the chain allocates beyond the source and destination, in frames,
//     measured from an empty memory pool, not counting the process-wide caches its first render
//     fills (the program, the stream and profile LUTs and the false-colour legends): their size is
//     reported apart, all of it as cache_frames, the legends as legend_frames and the profile LUTs
//     as profile_lut_frames;
//   - the device allocations (and their KiB) and program builds of a render after the first of
//     its size, and what the memory pool keeps between renders, in frames (pooled_frames);
//   - once per size, on stderr, where the time goes: every GPU kernel timed on its own, with the
//     work-items it launches (in frames of the source: the launch rounds each axis up);
//   - the default chain at 3840x2160 at Local Diffusion 0, 50 and 100 (BM_FilmChainDiffusion).
// Device allocations and launches are observed by wrapping the OpenCL entry points the back end
// calls; the wrappers forward to the real ones.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <CL/cl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "vorantel/State.h"
#include "vorantel/Utils.h"
#include "vorantel/framework/Film.h"
#include "support/BenchSupport.h"
#include "vorantel/gpu/FalseColorLegends.h"
#include "vorantel/gpu/OverlayKernel.h"
#include "vorantel/gpu/PassKernel.h"
#include "vorantel/gpu/Texture.h"
#include "vorantel/opencl/MemoryPool.h"

namespace {

using vorantel::bench::Clock;

/* ---- observation of the OpenCL calls ----------------------------------------------------------- */

struct Observer {
  std::mutex lock;
  std::map<cl_mem, std::pair<std::size_t, int>> live;  // bytes, reference count
  std::size_t live_bytes = 0;
  std::size_t peak_bytes = 0;
  int allocations = 0;
  std::size_t allocated_bytes = 0;
  int program_builds = 0;
  bool time_kernels = false;
  std::map<std::string, std::pair<double, int>> kernel_ms;  // total ms, launches
  std::map<std::string, double> kernel_cpu_ms;              // total processor ms
  std::map<std::string, double> kernel_items;               // work-items launched, all launches
};

// Never destroyed, and each wrapper holds the next function in a plain pointer of its own: the memory
// pool's exit hook, and its timer thread until then, still release objects through the wrappers.
Observer& observer() {
  static Observer* const o = new Observer;
  return *o;
}

template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void track(cl_mem mem, std::size_t bytes) {
  if (mem == nullptr) return;
  auto& o = observer();
  std::lock_guard guard(o.lock);
  o.live[mem] = {bytes, 1};
  ++o.allocations;
  o.allocated_bytes += bytes;
  o.live_bytes += bytes;
  o.peak_bytes = std::max(o.peak_bytes, o.live_bytes);
}

std::size_t image_bytes(const cl_image_format* format, const cl_image_desc* desc) {
  std::size_t channel = 4;
  if (format->image_channel_data_type == CL_HALF_FLOAT || format->image_channel_data_type == CL_UNSIGNED_INT16)
    channel = 2;
  if (format->image_channel_data_type == CL_UNSIGNED_INT8) channel = 1;
  return desc->image_width * std::max<std::size_t>(desc->image_height, 1) *
         std::max<std::size_t>(desc->image_depth, 1) * 4 * channel;
}

}  // namespace

extern "C" {

cl_mem clCreateImage(cl_context context, cl_mem_flags flags, const cl_image_format* format, const cl_image_desc* desc,
                     void* host_ptr, cl_int* errcode_ret) {
  static const auto real = next<decltype(&clCreateImage)>("clCreateImage");
  cl_mem mem = real(context, flags, format, desc, host_ptr, errcode_ret);
  track(mem, image_bytes(format, desc));
  return mem;
}

cl_mem clCreateBuffer(cl_context context, cl_mem_flags flags, size_t size, void* host_ptr, cl_int* errcode_ret) {
  static const auto real = next<decltype(&clCreateBuffer)>("clCreateBuffer");
  cl_mem mem = real(context, flags, size, host_ptr, errcode_ret);
  track(mem, size);
  return mem;
}

cl_int clRetainMemObject(cl_mem mem) {
  static const auto real = next<decltype(&clRetainMemObject)>("clRetainMemObject");
  {
    auto& o = observer();
    std::lock_guard guard(o.lock);
    auto it = o.live.find(mem);
    if (it != o.live.end()) ++it->second.second;
  }
  return real(mem);
}

cl_int clReleaseMemObject(cl_mem mem) {
  static const auto real = next<decltype(&clReleaseMemObject)>("clReleaseMemObject");
  {
    auto& o = observer();
    std::lock_guard guard(o.lock);
    auto it = o.live.find(mem);
    if (it != o.live.end() && --it->second.second == 0) {
      o.live_bytes -= it->second.first;
      o.live.erase(it);
    }
  }
  return real(mem);
}

cl_int clBuildProgram(cl_program program, cl_uint devices, const cl_device_id* list, const char* options,
                      void(CL_CALLBACK* notify)(cl_program, void*), void* user) {
  static const auto real = next<decltype(&clBuildProgram)>("clBuildProgram");
  {
    auto& o = observer();
    std::lock_guard guard(o.lock);
    ++o.program_builds;
  }
  return real(program, devices, list, options, notify, user);
}

cl_int clEnqueueNDRangeKernel(cl_command_queue queue, cl_kernel kernel, cl_uint dim, const size_t* offset,
                              const size_t* global, const size_t* local, cl_uint events, const cl_event* wait,
                              cl_event* event) {
  static const auto real = next<decltype(&clEnqueueNDRangeKernel)>("clEnqueueNDRangeKernel");
  auto& o = observer();
  if (!o.time_kernels) return real(queue, kernel, dim, offset, global, local, events, wait, event);
  clFinish(queue);
  const auto start = Clock::now();
  const double cpu_start = vorantel::bench::cpu_seconds();
  const cl_int status = real(queue, kernel, dim, offset, global, local, events, wait, event);
  clFinish(queue);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const double cpu_ms = (vorantel::bench::cpu_seconds() - cpu_start) * 1e3;
  char name[128] = {};
  clGetKernelInfo(kernel, CL_KERNEL_FUNCTION_NAME, sizeof(name) - 1, name, nullptr);
  std::lock_guard guard(o.lock);
  auto& entry = o.kernel_ms[name];
  entry.first += ms;
  entry.second += 1;
  o.kernel_cpu_ms[name] += cpu_ms;
  double items = 1;
  for (cl_uint axis = 0; axis < dim; ++axis) items *= static_cast<double>(global[axis]);
  o.kernel_items[name] += items;
  return status;
}

}  // extern "C"

namespace {

using vorantel::bench::finish;
using vorantel::bench::frame_desc;

// A frame with highlights, so that halation has light to spread.
std::vector<float> frame(std::size_t width, std::size_t height) {
  std::vector<float> pixels(width * height * 4);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      float* p = &pixels[(y * width + x) * 4];
      const float v = static_cast<float>((x * 7 + y * 13) % 1021) / 1021.0f;
      const bool light = (x / 64 + y / 64) % 7 == 0;
      p[0] = light ? 1.2f : v * 0.5f;
      p[1] = light ? 1.1f : v * 0.4f;
      p[2] = light ? 1.0f : v * 0.3f;
      p[3] = 1.0f;
    }
  return pixels;
}

// Profile files of 36-entry LUTs (216x216 16-bit items) in a temporary folder, removed at exit.
class ProfileFiles {
 public:
  static constexpr double lut_entries = 36;

  ProfileFiles() {
    folder_ = std::filesystem::temp_directory_path() / ("vorantel_bench_film_chain_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    write("camera.clut", "clutAttributes", 1);
    write("film.mlut", "mlutAttributes", 3);
    write("media.mlut", "mlutAttributes", 3);
  }
  ~ProfileFiles() {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  ProfileFiles(const ProfileFiles&) = delete;
  ProfileFiles& operator=(const ProfileFiles&) = delete;

  static const ProfileFiles& get() {
    static const ProfileFiles files;
    return files;
  }

  std::string path(const char* name) const { return (folder_ / name).string(); }
  std::string cache_dir() const { return (folder_ / "cache").string(); }

 private:
  void write(const char* name, const char* attributes, int items) const {
    std::string packet =
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "<rdf:Description rdf:about=\"\" xmlns:Vorantel=\"http://ns.vorantel.invalid/lut/1.0/\">\n";
    packet += std::string("<Vorantel:") + attributes + ".undo><rdf:Seq><rdf:li rdf:parseType=\"Resource\">\n" +
              "<rdf:nsid>" + name + "</rdf:nsid><rdf:nscaption>Bench</rdf:nscaption>\n" +
              "</rdf:li></rdf:Seq></Vorantel:" + attributes + ".undo>\n";
    packet += "<Vorantel:mlutClutList.undo><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><rdf:clutList><rdf:Seq>\n";
    for (int i = 0; i < items; ++i) {
      std::vector<std::uint8_t> text;
      vorantel::base64_encode(ramp_png(i * 4099), text, 76);
      packet += "<rdf:li xml:lang=\"x-default\">" + std::string(text.begin(), text.end()) + "</rdf:li>\n";
    }
    packet += "</rdf:Seq></rdf:clutList></rdf:li></rdf:Seq></Vorantel:mlutClutList.undo>\n"
              "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>\n";
    std::ofstream(path(name), std::ios::binary) << packet;
  }

  // A 16-bit colour ramp, shifted per item so the items differ.
  static std::vector<std::uint8_t> ramp_png(int shift) {
    cv::Mat image(216, 216, CV_16UC3);
    for (int y = 0; y < image.rows; ++y)
      for (int x = 0; x < image.cols; ++x)
        image.at<cv::Vec3w>(y, x) = cv::Vec3w(static_cast<std::uint16_t>((x * 300 + shift) & 0xffff),
                                              static_cast<std::uint16_t>((y * 300 + shift) & 0xffff),
                                              static_cast<std::uint16_t>(((x ^ y) * 97 + shift) & 0xffff));
    std::vector<uchar> encoded;
    cv::imencode(".png", image, encoded);
    return {encoded.begin(), encoded.end()};
  }

  std::filesystem::path folder_;
};

enum Chain {
  default_chain = 0,
  texture_film_grain = 1,
  texture_scan_grain = 2,
  colour_side = 3,
  every_item_grain_off = 4,
  every_item_film_grain = 5,
};

bool has_texture_side(int chain) { return chain == texture_film_grain || chain == texture_scan_grain || chain >= 4; }
bool has_colour_side(int chain) { return chain >= colour_side; }

void switch_texture_side_on(vorantel::State& s, int chain) {
  s.bloom_options.enabled = true;
  s.vignette_options.enabled = true;
  s.grain_options.enabled = chain != every_item_grain_off;
  s.grain_options.type = chain == texture_scan_grain ? 1 : 0;
  s.gate_weave.enabled = true;
  s.gate_weave.translate_x = 0.001f;  // a frame's weave as the time curves give it
  s.gate_weave.angle = 0.002f;
  s.output.opacity.value = 90.0f;
  s.output.false_colors.enabled = true;
}

void switch_colour_side_on(vorantel::State& s) {
  const ProfileFiles& files = ProfileFiles::get();
  s.input.ca_reduction.enabled = true;
  s.input.space.type = VRTL_Camera;
  s.input.camera.enabled = true;
  s.input.camera.exposure.compensation = 0.25f;
  s.input.camera.profile.set_id_and_path("bench-camera", files.path("camera.clut"));
  s.input.camera.profile.set_cache_dir(files.cache_dir());
  s.input.camera.profile.is_exist = true;
  s.film.enabled = true;
  s.film.profile.set_id_and_path("bench-film", files.path("film.mlut"));
  s.film.profile.set_cache_dir(files.cache_dir());
  s.film.profile.is_exist = true;
  s.film.profile.normalize = true;
  s.film.iso_index = 0.3f;
  s.film.compensate_paper = true;
  s.expand.enabled = true;
  s.expand.blacks.value = 2.0f;
  s.expand.whites.value = 95.0f;
  s.print_options.enabled = true;
  s.print_options.cineon_print_space = true;
  s.print_options.exposure = 0.5f;
  s.print_options.tonal_contrast.value = 10.0f;
  s.print_options.saturation.value = 90.0f;
  s.print_options.print_media.profile.set_id_and_path("bench-media", files.path("media.mlut"));
  s.print_options.print_media.profile.set_cache_dir(files.cache_dir());
  s.print_options.print_media.profile.is_exist = true;
  s.print_options.color_head.enabled = true;
  s.print_options.color_head.cyan.value = 5.0f;
  s.film_breath.enabled = true;
}

vorantel::State chain_state(int chain) {
  using namespace vorantel::feature;
  const std::uint32_t texture = camera | grain | bloom | vignette | false_colors | gate_weave | output;
  const std::uint32_t colour = camera | film | expand | print | print_media | color_head | film_breath;
  std::uint32_t mask = 0x605;
  if (has_texture_side(chain)) mask |= texture;
  if (has_colour_side(chain)) mask |= colour;
  vorantel::State s = vorantel::apply_feature_mask(vorantel::State{}, mask);
  s.halation_options.enabled = true;  // the plug-in's default-on mask
  if (has_texture_side(chain)) switch_texture_side_on(s, chain);
  if (has_colour_side(chain)) switch_colour_side_on(s);
  return s;
}

// The default chain with Local Diffusion at the value given: the blur radii grow with it.
vorantel::State diffusion_state(float local_diffusion) {
  vorantel::State s = chain_state(default_chain);
  s.halation_options.local_diffusion.value = local_diffusion;
  return s;
}

const char* chain_name(int chain) {
  static const char* names[] = {"default chain",           "texture side, film grain",
                                "texture side, scan grain", "colour side",
                                "every item, grains off",   "every item, film grain"};
  return names[chain];
}

void render(const void* queue, const vorantel::State& chain, const std::shared_ptr<vorantel::TextureHolder>& source,
            const std::shared_ptr<vorantel::TextureHolder>& destination) {
  auto film = std::make_shared<vorantel::processor::Film>(queue, chain, nullptr, nullptr, false, "");
  film->process(source, destination, false);
  finish(queue);
}

// With VORANTEL_BENCH_DUMP set to a folder, the frame a chain renders goes there as raw floats, so
// that a speed-up can be checked to leave the output as it was.
void dump_frame(const std::shared_ptr<vorantel::TextureHolder>& frame, int chain, std::size_t width) {
  const char* folder = std::getenv("VORANTEL_BENCH_DUMP");
  if (folder == nullptr) return;
  std::vector<float> pixels;
  if (frame->get_bytes(pixels)) return;
  const std::string name = std::string(folder) + "/chain" + std::to_string(chain) + "_" + std::to_string(width) + ".raw";
  std::ofstream(name, std::ios::binary)
      .write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size() * sizeof(float)));
}

// What one pass-kernel copy of the frame costs: wall milliseconds and processor seconds, the
// mean of five after a warm-up.
struct CopyCost {
  double ms;
  double cpu;
};

CopyCost copy_cost(const void* queue, const std::shared_ptr<vorantel::TextureHolder>& source,
                   const std::shared_ptr<vorantel::TextureHolder>& destination) {
  vorantel::PassKernel pass(queue, source, destination, false);
  pass.process();
  finish(queue);
  const double cpu = vorantel::bench::cpu_seconds();
  const double ms = vorantel::bench::mean_time<std::milli>(5, [&] {
    pass.process();
    finish(queue);
  });
  return {ms, (vorantel::bench::cpu_seconds() - cpu) / 5};
}

void BM_FilmChain(benchmark::State& state) {
  const void* queue = vorantel::bench::queue_or_skip(state);
  if (queue == nullptr) return;
  const auto width = static_cast<std::size_t>(state.range(0));
  const auto height = static_cast<std::size_t>(state.range(1));
  const int chain_index = static_cast<int>(state.range(2));
  const vorantel::State chain = chain_state(chain_index);
  const auto pixels = frame(width, height);
  const auto source = vorantel::TextureHolder::Make(queue, frame_desc(width, height), pixels.data());
  const auto destination = vorantel::TextureHolder::Make(queue, frame_desc(width, height));

  // The copy every effect is measured against.
  const auto [copy_ms, copy_cpu] = copy_cost(queue, source, destination);

  // Builds the program and fills the process-wide caches outside the measurement; what stays
  // allocated after it is what the caches keep (the memory pool emptied on both sides).
  auto& pool = vorantel::opencl::MemoryPool::shared();
  pool.clear();
  auto& o = observer();
  std::size_t before_first = 0;
  {
    std::lock_guard guard(o.lock);
    before_first = o.live_bytes;
  }
  render(queue, chain, source, destination);

  // Peak memory of one render beyond what exists before it, from an empty memory pool.
  const double frame_bytes = static_cast<double>(width * height * 16);
  pool.clear();
  std::size_t before = 0;
  {
    std::lock_guard guard(o.lock);
    before = o.live_bytes;
    o.peak_bytes = o.live_bytes;
  }
  render(queue, chain, source, destination);
  double peak_frames = 0;
  {
    std::lock_guard guard(o.lock);
    peak_frames = static_cast<double>(o.peak_bytes - before) / frame_bytes;
    o.allocations = 0;
    o.allocated_bytes = 0;
    o.program_builds = 0;
  }
  // A render of a size rendered before.
  render(queue, chain, source, destination);
  int allocations = 0, program_builds = 0;
  double allocated_kib = 0;
  {
    std::lock_guard guard(o.lock);
    allocations = o.allocations;
    allocated_kib = static_cast<double>(o.allocated_bytes) / 1024.0;
    program_builds = o.program_builds;
  }
  const double pooled_frames = static_cast<double>(pool.held_bytes()) / frame_bytes;
  dump_frame(destination, chain_index, width);

  // Where the time goes: every launch finished on its own.
  {
    std::lock_guard guard(o.lock);
    o.kernel_ms.clear();
    o.kernel_cpu_ms.clear();
    o.kernel_items.clear();
    o.time_kernels = true;
  }
  render(queue, chain, source, destination);
  {
    std::lock_guard guard(o.lock);
    o.time_kernels = false;
    std::vector<std::pair<std::string, std::pair<double, int>>> rows(o.kernel_ms.begin(), o.kernel_ms.end());
    std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.second.first > b.second.first; });
    std::fprintf(stderr, "film chain (%s) %zux%zu, per kernel (launches finished one by one; copies by wall and CPU time):\n",
                 chain_name(chain_index), width, height);
    double sum = 0, cpu_sum = 0;
    const double copy_cpu_ms = copy_cpu * 1e3;
    for (const auto& [name, t] : rows) {
      const double cpu_ms = o.kernel_cpu_ms[name];
      // Work-items launched per launch, in frames of the source (the launch rounds each axis up).
      const double frames = o.kernel_items[name] / t.second / static_cast<double>(width * height);
      std::fprintf(stderr, "  %-32s %8.2f ms  %3d launches  %5.2f copies  %5.2f cpu copies  %5.2f frames/launch\n",
                   name.c_str(), t.first, t.second, t.first / copy_ms, cpu_ms / copy_cpu_ms, frames);
      sum += t.first;
      cpu_sum += cpu_ms;
    }
    std::fprintf(stderr, "  %-32s %8.2f ms                %5.2f copies  %5.2f cpu copies\n", "all kernels", sum,
                 sum / copy_ms, cpu_sum / copy_cpu_ms);
  }

  const double cpu = vorantel::bench::cpu_seconds();
  const double ms = vorantel::bench::timed_iterations(state, [&] { render(queue, chain, source, destination); }) * 1e3;
  const double render_cpu = (vorantel::bench::cpu_seconds() - cpu) / static_cast<double>(state.iterations());
  state.counters["frame_ms"] = ms;
  state.counters["copy_ms"] = copy_ms;
  state.counters["copies"] = ms / copy_ms;
  state.counters["cpu_copies"] = render_cpu / copy_cpu;
  state.counters["peak_scratch_frames"] = peak_frames;
  state.counters["allocations"] = allocations;
  state.counters["allocated_kib"] = allocated_kib;
  state.counters["program_builds"] = program_builds;
  state.counters["pooled_frames"] = pooled_frames;
  state.counters["cache_frames"] = static_cast<double>(before - before_first) / frame_bytes;
  if (has_colour_side(chain_index)) {
    // The camera LUT and three LUTs per film profile.
    constexpr double n = ProfileFiles::lut_entries;
    state.counters["profile_lut_frames"] = 7.0 * n * n * n * 16 / frame_bytes;
  }
  if (chain.output.false_colors.include) {
    const int size_class = vorantel::overlay::resolution_index(destination);
    const auto bytes = [&](vorantel::overlay::image_cache& cache) {
      const auto legend = cache.get_image(queue, size_class);
      return legend ? static_cast<double>(legend->get_length()) : 0.0;
    };
    const double legend_bytes = bytes(vorantel::overlay::false_color_gradient_image::instance()) +
                                bytes(vorantel::overlay::false_color_scale_image::instance());
    state.counters["legend_frames"] = legend_bytes / static_cast<double>(width * height * 16);
  }
}

BENCHMARK(BM_FilmChain)
    ->ArgNames({"width", "height", "chain"})
    ->Args({1920, 1080, default_chain})
    ->Args({3840, 2160, default_chain})
    ->Args({3840, 2160, texture_film_grain})
    ->Args({3840, 2160, texture_scan_grain})
    ->Args({3840, 2160, colour_side})
    ->Args({3840, 2160, every_item_grain_off})
    ->Args({3840, 2160, every_item_film_grain})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The default chain at 3840x2160 with Local Diffusion at the argument: the blur radii grow with
// it, the time should not.
void BM_FilmChainDiffusion(benchmark::State& state) {
  const void* queue = vorantel::bench::queue_or_skip(state);
  if (queue == nullptr) return;
  constexpr std::size_t width = 3840, height = 2160;
  const auto pixels = frame(width, height);
  const auto source = vorantel::TextureHolder::Make(queue, frame_desc(width, height), pixels.data());
  const auto destination = vorantel::TextureHolder::Make(queue, frame_desc(width, height));
  // The copy every effect is measured against.
  const auto [copy_ms, copy_cpu] = copy_cost(queue, source, destination);
  const vorantel::State chain = diffusion_state(static_cast<float>(state.range(0)));
  render(queue, chain, source, destination);
  const double cpu = vorantel::bench::cpu_seconds();
  const double ms = vorantel::bench::timed_iterations(state, [&] { render(queue, chain, source, destination); }) * 1e3;
  const double render_cpu = (vorantel::bench::cpu_seconds() - cpu) / static_cast<double>(state.iterations());
  state.counters["frame_ms"] = ms;
  state.counters["copies"] = ms / copy_ms;
  state.counters["cpu_ms"] = render_cpu * 1e3;
  state.counters["cpu_copies"] = render_cpu / copy_cpu;
}

BENCHMARK(BM_FilmChainDiffusion)
    ->Arg(0)
    ->Arg(50)
    ->Arg(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
