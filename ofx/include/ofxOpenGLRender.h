#ifndef _ofxOpenGLRender_h_
#define _ofxOpenGLRender_h_
/* Older name of the GPU render declarations. */
#include "ofxGPURender.h"
#endif
