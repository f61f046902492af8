#include "Processor.h"

#include "Failure.h"
#include "OptionalProperty.h"
#include "vorantel/Log.h"
#include "vorantel/gpu/CCGenerator.h"
#include "vorantel/gpu/DeviceCache.h"
#include "vorantel/gpu/FastBlur.h"
#include "vorantel/gpu/GaussianBlur.h"
#include "vorantel/gpu/PassKernel.h"
#include "vorantel/gpu/Texture.h"
#include "vorantel/framework/Film.h"

#if defined(VORANTEL_CUDA_BUILD)
#include "vorantel/cuda/Context.h"
#endif

#include <atomic>
#include <ctime>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vorantel::ofx {

namespace {

constexpr const char* thumbnail_property = "kOfxImageClipPropThumbnail";
constexpr std::time_t warning_interval_seconds = 6;

gpu_device_cache& device_cache() {
  static gpu_device_cache cache;
  return cache;
}

// Devices that lend queues to renders without a host queue: the GPUs, or, on a machine without
// one, every other device of the back end, so that host-memory renders still work.
const std::vector<const void*>& borrow_devices() {
  static const std::vector<const void*> devices = [] {
    gpu_device_cache& cache = device_cache();
    std::vector<const void*> gpus = cache.get_device_list(gpu_device_cache::gpu);
    if (!gpus.empty()) return gpus;
    std::vector<const void*> others =
        cache.get_device_list(gpu_device_cache::gpu | gpu_device_cache::cpu | gpu_device_cache::other);
    log::info("Processor: no GPU device; renders without a host queue borrow queues of %zu other device(s)",
              others.size());
    return others;
  }();
  return devices;
}

// The charts by kind, made at the first colour-checker render and kept until the process ends.
const std::vector<std::shared_ptr<ColorCheckerHolder>>& chart_list() {
  static const std::vector<std::shared_ptr<ColorCheckerHolder>> charts = [] {
    std::vector<std::shared_ptr<ColorCheckerHolder>> list;
    for (const ColorCheckerChart& chart : color_checker_charts) {
      list.push_back(ColorCheckerHolder::Make(*chart.table, chart.rows, chart.cols));
    }
    return list;
  }();
  return charts;
}

// Shared by every render of the process; atomics so that racing renders stay well defined.
std::atomic<unsigned> device_rotation{0};
std::atomic<std::time_t> last_warning_time{0};

// Not a standard property: a host without it renders no thumbnails.
bool is_thumbnail(OFX::Clip& clip) { return get_optional_int(clip.getPropertySet(), thumbnail_property, 0) != 0; }

// Steps a render may leave out, and when. A thumbnail skips the slow and time-dependent looks. A render
// the host flags without spatial awareness (each output pixel may depend only on the same input pixel,
// as when the host bakes the effect into a LUT) skips every step that reads other pixels or depends
// on the pixel's position, and keeps the per-pixel colour steps. A new spatial step gets a row here.
struct OptionalStep {
  bool& (*enabled)(State&);
  bool thumbnail;
  bool spatial;
};

constexpr OptionalStep optional_steps[] = {
    {[](State& s) -> bool& { return s.input.ca_reduction.enabled; }, false, true},
    {[](State& s) -> bool& { return s.expand.auto_enabled; }, false, true},  // levels from the whole frame
    {[](State& s) -> bool& { return s.grain_options.enabled; }, true, true},
    {[](State& s) -> bool& { return s.halation_options.enabled; }, true, true},
    {[](State& s) -> bool& { return s.bloom_options.enabled; }, true, true},
    {[](State& s) -> bool& { return s.vignette_options.enabled; }, false, true},
    {[](State& s) -> bool& { return s.film_breath.enabled; }, true, false},
    {[](State& s) -> bool& { return s.gate_weave.enabled; }, true, true},
    {[](State& s) -> bool& { return s.blur_options.enabled; }, false, true},
    {[](State& s) -> bool& { return s.color_checker_options.enabled; }, false, true},  // a chart, not the source
};

void leave_out_steps(State& state, bool thumbnail, bool spatial) {
  for (const OptionalStep& step : optional_steps) {
    if ((thumbnail && step.thumbnail) || (spatial && step.spatial)) step.enabled(state) = false;
  }
}

// The layout of a fetched image, checked (see checked_rows).
ImageRows image_rows(const ImageHolder* holder, const char* what) {
  const std::string name(what);
  if (holder == nullptr || !holder->image || holder->get_data() == nullptr) {
    throw std::runtime_error(name + " image is missing");
  }
  const OFX::Image& image = *holder->image;
  if (image.getPixelDepth() != OFX::eBitDepthFloat || image.getPixelComponents() != OFX::ePixelComponentRGBA) {
    throw std::runtime_error(name + " image is not 32-bit float RGBA");
  }
  return checked_rows(holder->get_data(), image.getBounds(), image.getRowBytes(), what);
}

// The render had neither a host queue nor a device of this back end to borrow one from.
std::string no_queue_message() {
#if defined(VORANTEL_CUDA_BUILD)
  return "GPU processing mode should be enabled with CUDA";
#else
  return "GPU processing mode should be enabled with OpenCL";
#endif
}

#if defined(VORANTEL_CUDA_BUILD)
// Copies queued on the default stream read and write the host's buffers, which the host may free or reuse
// as soon as the render returns: the render waits for them whichever way it leaves. A wait that fails while
// another failure leaves is dropped, so that the host hears of the first.
class DefaultStreamWait {
 public:
  explicit DefaultStreamWait(const void* stream) : stream_(stream) {}
  ~DefaultStreamWait() {
    try {
      if (stream_ != nullptr) cuda::Context(stream_).synchronize();
    } catch (...) {
    }
  }
  DefaultStreamWait(const DefaultStreamWait&) = delete;
  DefaultStreamWait& operator=(const DefaultStreamWait&) = delete;

  // The checked wait of a render that succeeded.
  void finish() {
    if (const void* stream = std::exchange(stream_, nullptr)) cuda::Context(stream).synchronize();
  }

 private:
  const void* stream_;
};
#endif

}  // namespace

Processor::Processor(OFX::ImageEffect& effect, const State& state, bool source_unchanged)
    : OFX::ImageProcessor(effect), effect_(effect), state_(state), source_unchanged_(source_unchanged) {}

Processor::~Processor() {
  if (is_borrowed_queue_ && command_queue_ != nullptr) {
    device_cache().return_command_queue(command_queue_);
  }
  output_texture_.reset();
  input_.reset();
  destination_image_.reset();
  source_image_.reset();
}

Processor& Processor::setup(OFX::Clip* source, OFX::Clip* output, const OFX::RenderArguments& args) {
  try {
    source_clip_ = source;
    no_spatial_awareness_ = args.noSpatialAwareness;
    source_image_ = std::make_unique<ImageHolder>(source != nullptr ? source->fetchImage(args.time) : nullptr);
    destination_image_ = std::make_unique<ImageHolder>(output != nullptr ? output->fetchImage(args.time) : nullptr);
    setGPURenderArgs(args);
    setRenderWindow(args.renderWindow);
    if (source == nullptr || output == nullptr || source->getPixelDepth() != output->getPixelDepth() ||
        source->getPixelComponents() != output->getPixelComponents()) {
      OFX::throwSuiteStatusException(kOfxStatErrValue);
    }
    setDstImg(destination_image_->image.get());
#if defined(VORANTEL_CUDA_BUILD)
    device_memory_ = _isEnabledCudaRender;
    command_queue_ = _pCudaStream;
    if (device_memory_ && command_queue_ == nullptr) {
      // The stream is optional: without one the work goes to the default stream, and the render
      // waits for it, since the host has nothing to wait on.
      command_queue_ = CU_STREAM_LEGACY;
      finish_queue_ = true;
    }
#else
    device_memory_ = _isEnabledOpenCLRender;
    command_queue_ = _pOpenCLCmdQ;
    // The host's buffers belong to its context: no borrowed queue can use them.
    if (device_memory_ && command_queue_ == nullptr) throw std::runtime_error("OpenCL rendering without a command queue");
#endif
    if (command_queue_ != nullptr || copies_on_host()) return *this;

    const std::vector<const void*>& devices = borrow_devices();
    if (!devices.empty()) {
      const unsigned i = device_rotation.fetch_add(1) % static_cast<unsigned>(devices.size());
      command_queue_ = device_cache().get_command_queue(gpu_device_cache::get_device_id(devices[i]));
      is_borrowed_queue_ = command_queue_ != nullptr;
    }
    if (command_queue_ == nullptr) throw std::runtime_error(no_queue_message());
  } catch (...) {
    // Told to the host by process(), once the images are checked: their own faults say more.
    setup_failure_ = current_failure().text;
    if (is_borrowed_queue_ && command_queue_ != nullptr) device_cache().return_command_queue(command_queue_);
    is_borrowed_queue_ = false;
    finish_queue_ = false;
    command_queue_ = nullptr;
  }
  return *this;
}

void Processor::check_images() {
  source_rows_ = image_rows(source_image_.get(), "Source");
  destination_rows_ = image_rows(destination_image_.get(), "Output");
  const OfxRectI& b = destination_rows_.bounds;
  const OfxRectI& window = _renderWindow;
  if (window.x1 < b.x1 || window.y1 < b.y1 || window.x2 > b.x2 || window.y2 > b.y2) {
    throw std::runtime_error("Output image does not cover the render window");
  }
  if (!device_memory_) return;
  // GPU buffers are copied whole, as packed frames of the output's bounds.
  if (!source_rows_.is_packed()) throw std::runtime_error("Source GPU image rows are not packed float RGBA pixels");
  if (!destination_rows_.is_packed()) throw std::runtime_error("Output GPU image rows are not packed float RGBA pixels");
  if (!same_bounds(source_rows_.bounds, b)) throw std::runtime_error("Source GPU image bounds differ from the output's");
}

void Processor::preProcess() {
#if defined(VORANTEL_CUDA_BUILD)
  // The CUDA uploads cannot work without a stream; say what the user must change.
  if (command_queue_ == nullptr) throw std::runtime_error(no_queue_message());
#endif
  input_.reset();
  input_ = std::make_unique<Image2Texture>(command_queue_, source_rows_, destination_rows_.bounds, device_memory_,
                                           state_.input.precision_half, false, "");
  const std::shared_ptr<TextureHolder> texture = input_->get_texture();
  if (!texture) throw std::runtime_error("Source image could not be uploaded");
  output_texture_ = texture->get_desc().make(command_queue_);
}

void Processor::run_chains() {
  const bool thumbnail = source_clip_ != nullptr && is_thumbnail(*source_clip_);
  leave_out_steps(state_, thumbnail, no_spatial_awareness_);
  const std::shared_ptr<TextureHolder> source = input_->get_texture();
  const State::ColorChecker& checker = state_.color_checker_options;
  const State::Blur& blur = state_.blur_options;
  if (checker.include && checker.enabled) {
    // A kind from outside the chart list shows the first chart.
    const std::vector<std::shared_ptr<ColorCheckerHolder>>& charts = chart_list();
    const std::size_t kind = checker.kind >= 0 && static_cast<std::size_t>(checker.kind) < charts.size()
                                 ? static_cast<std::size_t>(checker.kind)
                                 : 0;
    CCGenerator generator(command_queue_, nullptr, nullptr, charts[kind], false, "");
    generator.set_source(source);
    generator.set_destination(output_texture_);
    generator.process();
    is_processed_ = true;
    return;
  }
  if (blur.include) {
    if (!blur.enabled) return;
    if (blur.legacy) {
      // The Gaussian blur leaves the destination's channels of radius 0 (and alpha) as they were: they
      // start as the source.
      PassKernel(command_queue_, source, output_texture_, false, "").process();
      GaussianBlur kernel(command_queue_, nullptr, nullptr, 0.0f, ChannelTransform{}, 0, 0.001f, false, "");
      kernel.set_radius(float4{blur.radius_r.ui_value(), blur.radius_g.ui_value(), blur.radius_b.ui_value(), 0.0f});
      kernel.set_source(source);
      kernel.set_destination(output_texture_);
      kernel.process();
    } else {
      FastBlur kernel(command_queue_, nullptr, nullptr, 0.0f, false, "");
      kernel.set_radius(blur.radius_r.ui_value());
      kernel.set_source(source);
      kernel.set_destination(output_texture_);
      kernel.process();
    }
    is_processed_ = true;
    return;
  }

  processor::Film film(command_queue_, state_, nullptr, nullptr, false, "");
  film.set_source(source);
  film.set_destination(output_texture_);
  film.process();
  is_processed_ = true;
}

void Processor::processing_step() {
  if (command_queue_ == nullptr || !state_.enabled) return;
  try {
    run_chains();
  } catch (const texture::memory_exception& e) {
    warn_memory(e.what());
    OFX::throwSuiteStatusException(kOfxStatErrMemory);
  } catch (...) {
    // The output keeps the unprocessed source; the host is told why.
    failed_ = true;
    tell_host(effect_, OFX::Message::eMessageError, current_failure().text);
  }
}

#if defined(VORANTEL_CUDA_BUILD)
void Processor::processImagesCUDA() { processing_step(); }
void Processor::processImagesOpenCL() { OFX::throwSuiteStatusException(kOfxStatErrUnsupported); }
#else
void Processor::processImagesOpenCL() { processing_step(); }
void Processor::processImagesCUDA() { OFX::throwSuiteStatusException(kOfxStatErrUnsupported); }
#endif
void Processor::processImagesMetal() { OFX::throwSuiteStatusException(kOfxStatErrUnsupported); }
void Processor::multiThreadProcessImages(OfxRectI) { OFX::throwSuiteStatusException(kOfxStatErrUnsupported); }

void Processor::postProcess() {
  const std::shared_ptr<TextureHolder> result =
      (is_processed_ && output_texture_) ? output_texture_ : input_->get_texture();
  image_from_texture(const_cast<void*>(command_queue_), destination_rows_, result, device_memory_,
                     state_.input.precision_half, wait_until_completed_, "");
  input_.reset();
  output_texture_.reset();
}

void Processor::process() {
  check_images();
  if (setup_failure_) throw std::runtime_error(*setup_failure_);
  if (copies_on_host()) {
    place_rows(source_rows_, destination_rows_);
    return;
  }
  try {
#if defined(VORANTEL_CUDA_BUILD)
    DefaultStreamWait wait(finish_queue_ ? command_queue_ : nullptr);
    preProcess();
    processImagesCUDA();
    postProcess();
    wait.finish();
#else
    preProcess();
    processImagesOpenCL();
    postProcess();
#endif
  } catch (const texture::memory_exception& e) {
    // Always a failed render: the output image was not written.
    warn_memory(e.what());
    OFX::throwSuiteStatusException(kOfxStatErrMemory);
  }
}

void Processor::warn_memory(const char* text) {
  const std::time_t now = std::time(nullptr);
  std::time_t last = last_warning_time.load();
  if (now - last >= warning_interval_seconds && last_warning_time.compare_exchange_strong(last, now)) {
    tell_host(effect_, OFX::Message::eMessageWarning, text);
  }
}

}  // namespace vorantel::ofx
