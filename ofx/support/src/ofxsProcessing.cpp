/*
 * Runs an image render through a fixed sequence. setGPURenderArgs records which GPU path is
 * enabled and its queue or stream. process() calls preProcess, then exactly one render path, then
 * postProcess. The CPU path goes through multiThread, which calls multiThreadFunction once per
 * thread, and each call renders one horizontal band of the render window.
 */
#include "ofxsProcessing.h"

#include <algorithm>

namespace OFX {

ImageProcessor::ImageProcessor(ImageEffect& effect) : _effect(effect) {}

void ImageProcessor::setGPURenderArgs(const RenderArguments& args) {
  _isEnabledOpenCLRender = args.isEnabledOpenCLRender;
  _isEnabledCudaRender = args.isEnabledCudaRender;
  _isEnabledMetalRender = args.isEnabledMetalRender;
  // Each queue or stream pointer is kept only while its flag is set; otherwise it is stored as
  // null.
  _pOpenCLCmdQ = args.isEnabledOpenCLRender ? args.pOpenCLCmdQ : nullptr;
  _pCudaStream = args.isEnabledCudaRender ? args.pCudaStream : nullptr;
  _pMetalCmdQ = args.isEnabledMetalRender ? args.pMetalCmdQ : nullptr;
}

void ImageProcessor::multiThreadFunction(unsigned int threadId, unsigned int nThreads) {
  const int height = _renderWindow.y2 - _renderWindow.y1;
  if (height <= 0 || nThreads == 0) {
    return;
  }
  const int n = static_cast<int>(nThreads);
  const int id = static_cast<int>(threadId);
  // The band height is rounded up so the bands cover every row. For example, 10 rows over 4
  // threads gives bands of 3, and the threads render rows 0–3, 3–6, 6–9 and 9–10.
  const int band = (height + n - 1) / n;
  OfxRectI window = _renderWindow;
  window.y1 = _renderWindow.y1 + id * band;
  window.y2 = std::min(window.y1 + band, _renderWindow.y2);
  // With more threads than rows, late threads start at or past y2 and are skipped. For example, 2
  // rows over 4 threads leaves threads 2 and 3 empty.
  if (window.y1 < window.y2) {
    multiThreadProcessImages(window);
  }
}

// These GPU paths throw an unsupported status unless a subclass overrides them.
void ImageProcessor::processImagesOpenCL() { throwSuiteStatusException(kOfxStatErrUnsupported); }
void ImageProcessor::processImagesCUDA() { throwSuiteStatusException(kOfxStatErrUnsupported); }
void ImageProcessor::processImagesMetal() { throwSuiteStatusException(kOfxStatErrUnsupported); }

void ImageProcessor::process() {
  if (_dstImg == nullptr) {
    return;
  }
  preProcess();
  // The flags are tested in order OpenCL, CUDA, Metal, so only the first enabled path runs.
  if (_isEnabledOpenCLRender) {
    processImagesOpenCL();
  } else if (_isEnabledCudaRender) {
    processImagesCUDA();
  } else if (_isEnabledMetalRender) {
    processImagesMetal();
  } else {
    multiThread();
  }
  postProcess();
}

}  // namespace OFX
