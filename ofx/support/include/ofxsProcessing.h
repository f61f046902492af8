#pragma once
// Image processors: one render's work, run on the host's GPU queue or on CPU threads.

#include "ofxsImageEffect.h"
#include "ofxsMultiThread.h"

namespace OFX {

class ImageProcessor : public MultiThread::Processor {
public:
  explicit ImageProcessor(ImageEffect& effect);
  ~ImageProcessor() override = default;

  void setDstImg(Image* dst) { _dstImg = dst; }
  void setRenderWindow(const OfxRectI& window) { _renderWindow = window; }
  // Copies the GPU flags and queues of the render arguments.
  void setGPURenderArgs(const RenderArguments& args);

  // Splits the render window into bands of rows, one per thread.
  void multiThreadFunction(unsigned int threadId, unsigned int nThreads) override;

  virtual void preProcess() {}
  // The GPU roads; the defaults throw Exception::Suite(kOfxStatErrUnsupported).
  virtual void processImagesOpenCL();
  virtual void processImagesCUDA();
  virtual void processImagesMetal();
  virtual void multiThreadProcessImages(OfxRectI window) = 0;
  virtual void postProcess() {}
  // preProcess, then the road the render arguments enabled (CPU threads when none), then postProcess.
  virtual void process();

protected:
  ImageEffect& _effect;
  Image* _dstImg = nullptr;
  OfxRectI _renderWindow{0, 0, 0, 0};
  bool _isEnabledOpenCLRender = false;
  bool _isEnabledCudaRender = false;
  bool _isEnabledMetalRender = false;
  void* _pOpenCLCmdQ = nullptr;
  void* _pCudaStream = nullptr;
  void* _pMetalCmdQ = nullptr;
};

}  // namespace OFX
