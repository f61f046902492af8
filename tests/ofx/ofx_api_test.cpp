// Names of the C API whose spelling real hosts depend on, odd spellings of the standard included.

#include <gtest/gtest.h>

#include <string>

#include "ofxGPURender.h"
#include "ofxImageEffect.h"
#include "ofxInteract.h"
#include "ofxParam.h"

// Defined in the C file; calling it makes the test link that translation unit, so its layout
// assertions must compile for the test to exist.
extern "C" int ofx_api_layout_checked(void);

TEST(OfxApi, StatusCodesFollowTheStandardNumbering) {
  // Listed in the standard's order, so each code equals its index, from kOfxStatOK at 0 to
  // kOfxStatReplyDefault at 14.
  const int codes[] = {kOfxStatOK,          kOfxStatFailed,      kOfxStatErrFatal,   kOfxStatErrUnknown,
                       kOfxStatErrMissingHostFeature, kOfxStatErrUnsupported, kOfxStatErrExists, kOfxStatErrFormat,
                       kOfxStatErrMemory,   kOfxStatErrBadHandle, kOfxStatErrBadIndex, kOfxStatErrValue,
                       kOfxStatReplyYes,    kOfxStatReplyNo,     kOfxStatReplyDefault};
  // The bound must match the 15 entries above; a code added to the list without raising it goes
  // unchecked.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(codes[i], i);
  // The same constant seen through C linkage, so the C and C++ builds agree on its value.
  EXPECT_EQ(ofx_api_layout_checked(), 14);
}

TEST(OfxApi, NamesWhoseValueDiffersFromTheMacro) {
  // Each macro is paired with the exact text it must expand to, which for these differs from the
  // macro's own name: "Persistant" and "Prefered" stay misspelled, some values have no leading k,
  // and kOfxImagePreMultiplied reads "OfxImageAlphaPremultiplied".
  const std::pair<std::string, std::string> table[] = {
      {kOfxParamPropPersistant, "OfxParamPropPersistant"},
      {kOfxParamPropUseHostOverlayHandle, "kOfxParamPropUseHostOverlayHandle"},
      {kOfxParamPropInteractPreferedSize, "OfxParamPropInteractPreferedSize"},
      {kOfxParamPropCustomInterpCallbackV1, "OfxParamPropCustomCallbackV1"},
      {kOfxActionOpenGLContextDetached, "kOfxActionOpenGLContextDetached"},
      {kOfxPropKeySym, "kOfxPropKeySym"},
      {kOfxPropKeyString, "kOfxPropKeyString"},
      {kOfxImagePreMultiplied, "OfxImageAlphaPremultiplied"},
      {kOfxImageFieldNone, "OfxFieldNone"},
      {kOfxInteractPropViewportSize, "OfxInteractPropViewport"},
      {kOfxOpenGLRenderSuite, "OfxImageEffectOpenGLRenderSuite"},
      {kOfxImageEffectPluginApi, "OfxImageEffectPluginAPI"},
      {kOfxParamTypeStrChoice, "OfxParamTypeStrChoice"},
      {kOfxParamPropChoiceEnum, "OfxParamPropChoiceEnum"},
      {kOfxImageEffectPropOpenCLCommandQueue, "OfxImageEffectPropOpenCLCommandQueue"},
      {kOfxImageEffectPropCudaStreamSupported, "OfxImageEffectPropCudaStreamSupported"},
      {kOfxImageEffectPropMetalCommandQueue, "OfxImageEffectPropMetalCommandQueue"},
      {kOfxImageEffectPropNoSpatialAwareness, "OfxImageEffectPropNoSpatialAwareness"},
  };
  // Both sides are std::string, so the text is compared, not the pointers.
  for (const auto& [value, expected] : table) EXPECT_EQ(value, expected);
}
