#pragma once

// One render call from the host's images to the GPU and back: uploads the source, runs the film
// chain (or the blur) into a texture of the same description, downloads into the output image.
// The queue is the host's when it renders on the GPU, else one borrowed from the device cache.
// The images are GPU memory when the host enabled GPU rendering, host memory otherwise.

#include "ImageTransfer.h"
#include "ofxsProcessing.h"
#include "vorantel/State.h"

#include <memory>
#include <optional>
#include <string>

namespace vorantel {
class TextureHolder;
}

namespace vorantel::ofx {

class Processor : public OFX::ImageProcessor {
 public:
  // source_unchanged: the output is to be the source itself (the state is then switched off, at full
  // precision); in host memory it is copied on the host, without a GPU.
  Processor(OFX::ImageEffect& effect, const State& state, bool source_unchanged = false);
  ~Processor() override;
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;

  // Fetches the images and chooses the queue. A failure leaves the Processor without a queue, and
  // process() raises it after checking the images.
  Processor& setup(OFX::Clip* source, OFX::Clip* output, const OFX::RenderArguments& args);

  void preProcess() override;
  void processImagesOpenCL() override;
  void processImagesCUDA() override;
  void processImagesMetal() override;
  void multiThreadProcessImages(OfxRectI window) override;
  void postProcess() override;
  // Checks the images and the setup, then uploads, processes and downloads. GPU memory exhaustion leaves as
  // the OFX memory status; an image that does not fit the render leaves as std::runtime_error.
  void process() override;

  // The processing step failed (the host was told; the output holds the unprocessed source).
  bool failed() const { return failed_; }

 private:
  void processing_step();
  void run_chains();
  void check_images();
  bool copies_on_host() const { return source_unchanged_ && !device_memory_; }
  void warn_memory(const char* text);

  OFX::ImageEffect& effect_;
  bool wait_until_completed_ = false;
  State state_;
  OFX::Clip* source_clip_ = nullptr;
  bool no_spatial_awareness_ = false;  // the host flagged the render: spatial steps are left out
  bool source_unchanged_ = false;
  bool device_memory_ = false;  // the images are the host's GPU buffers
  bool finish_queue_ = false;   // the queue is the default stream: its work ends before the render returns
  std::unique_ptr<ImageHolder> source_image_;
  std::unique_ptr<ImageHolder> destination_image_;
  ImageRows source_rows_;
  ImageRows destination_rows_;
  std::unique_ptr<Image2Texture> input_;
  std::shared_ptr<TextureHolder> output_texture_;
  const void* command_queue_ = nullptr;
  bool is_borrowed_queue_ = false;
  bool is_processed_ = false;
  bool failed_ = false;
  std::optional<std::string> setup_failure_;  // what made setup fail
};

}  // namespace vorantel::ofx
