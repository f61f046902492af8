/*
 * Declares the property names, action names, status codes and suite table through which a host and
 * an image-effect plug-in agree on GPU rendering with OpenGL, CUDA, Metal or OpenCL. The names are
 * keys passed to the property suite, and the OpenGL suite table is fetched from the host by the
 * name kOfxOpenGLRenderSuite.
 */
#ifndef _ofxGPURender_h_
#define _ofxGPURender_h_
/* OFX GPU rendering: OpenGL, CUDA, Metal and OpenCL render properties and the OpenGL suite. */

#include "ofxImageEffect.h"

#ifdef __cplusplus
extern "C" {
#endif

/* OpenGL */
#define kOfxImageEffectPropOpenGLRenderSupported "OfxImageEffectPropOpenGLRenderSupported"
#define kOfxOpenGLPropPixelDepth "OfxOpenGLPropPixelDepth"
#define kOfxImageEffectPropOpenGLEnabled "OfxImageEffectPropOpenGLEnabled"
#define kOfxImageEffectPropOpenGLTextureIndex "OfxImageEffectPropOpenGLTextureIndex"
#define kOfxImageEffectPropOpenGLTextureTarget "OfxImageEffectPropOpenGLTextureTarget"
/* The attach and detach actions come as a pair around a plug-in's use of an OpenGL context. */
#define kOfxActionOpenGLContextAttached "OfxActionOpenGLContextAttached"
/* The standard spells this value with a leading "k". */
#define kOfxActionOpenGLContextDetached "kOfxActionOpenGLContextDetached"

/* The GPU and GL names share the values 1001 and 1002, so a returned status compares equal under
   either name. */
#define kOfxStatGPUOutOfMemory ((int)1001)
#define kOfxStatGLOutOfMemory ((int)1001)
#define kOfxStatGPURenderFailed ((int)1002)
#define kOfxStatGLRenderFailed ((int)1002)

#define kOfxOpenGLRenderSuite "OfxImageEffectOpenGLRenderSuite"

/* Function table for OpenGL rendering. clipLoadTexture returns a texture through a property-set
   handle, and that handle is passed back to clipFreeTexture. */
typedef struct OfxImageEffectOpenGLRenderSuiteV1 {
  OfxStatus (*clipLoadTexture)(OfxImageClipHandle clip, OfxTime time, const char *format, const OfxRectD *region,
                               OfxPropertySetHandle *textureHandle);
  OfxStatus (*clipFreeTexture)(OfxPropertySetHandle textureHandle);
  OfxStatus (*flushResources)(void);
} OfxImageEffectOpenGLRenderSuiteV1;

/* CUDA */
#define kOfxImageEffectPropCudaRenderSupported "OfxImageEffectPropCudaRenderSupported"
#define kOfxImageEffectPropCudaEnabled "OfxImageEffectPropCudaEnabled"
#define kOfxImageEffectPropCudaStreamSupported "OfxImageEffectPropCudaStreamSupported"
#define kOfxImageEffectPropCudaStream "OfxImageEffectPropCudaStream"

/* Metal */
#define kOfxImageEffectPropMetalRenderSupported "OfxImageEffectPropMetalRenderSupported"
#define kOfxImageEffectPropMetalEnabled "OfxImageEffectPropMetalEnabled"
#define kOfxImageEffectPropMetalCommandQueue "OfxImageEffectPropMetalCommandQueue"

/* OpenCL */
#define kOfxImageEffectPropOpenCLRenderSupported "OfxImageEffectPropOpenCLRenderSupported"
/* Both OpenCL names are kept as separate keys with different strings, so they are not
   interchangeable. */
#define kOfxImageEffectPropOpenCLSupported "OfxImageEffectPropOpenCLSupported"
#define kOfxImageEffectPropOpenCLEnabled "OfxImageEffectPropOpenCLEnabled"
#define kOfxImageEffectPropOpenCLCommandQueue "OfxImageEffectPropOpenCLCommandQueue"
#define kOfxImageEffectPropOpenCLImage "OfxImageEffectPropOpenCLImage"

#ifdef __cplusplus
}
#endif

#endif
