/* The C declarations compile as C and keep the standard's binary layout (x86-64). */
#include <stddef.h>

#include "ofxCore.h"
#include "ofxGPURender.h"
#include "ofxImageEffect.h"
#include "ofxInteract.h"
#include "ofxMemory.h"
#include "ofxMessage.h"
#include "ofxMultiThread.h"
#include "ofxParam.h"
#include "ofxPixels.h"
#include "ofxProperty.h"

/* Offsets are counted in pointer widths, so on x86-64 P is 8 and, for example, mainEntry must sit
   at byte 5 * 8 = 40. */
#define P sizeof(void*)
_Static_assert(offsetof(OfxPlugin, pluginApi) == 0, "OfxPlugin.pluginApi");
_Static_assert(offsetof(OfxPlugin, apiVersion) == P, "OfxPlugin.apiVersion");
_Static_assert(offsetof(OfxPlugin, pluginIdentifier) == 2 * P, "OfxPlugin.pluginIdentifier");
_Static_assert(offsetof(OfxPlugin, pluginVersionMajor) == 3 * P, "OfxPlugin.pluginVersionMajor");
/* The two version numbers share one pointer-sized slot, minor 4 bytes after major, so setHost
   still starts at 4 * P = 32. */
_Static_assert(offsetof(OfxPlugin, pluginVersionMinor) == 3 * P + 4, "OfxPlugin.pluginVersionMinor");
_Static_assert(offsetof(OfxPlugin, setHost) == 4 * P, "OfxPlugin.setHost");
_Static_assert(offsetof(OfxPlugin, mainEntry) == 5 * P, "OfxPlugin.mainEntry");
_Static_assert(offsetof(OfxHost, fetchSuite) == P, "OfxHost.fetchSuite");
/* OfxRectI holds four 4-byte ints (16 bytes), OfxRectD four doubles (32) and OfxPointD two doubles
   (16). */
_Static_assert(sizeof(OfxRectI) == 16 && sizeof(OfxRectD) == 32 && sizeof(OfxPointD) == 16, "rects");

/* Suite member counts and the position of the members the layer relies on. */
_Static_assert(sizeof(OfxPropertySuiteV1) == 18 * P, "property suite");
/* Each suite is a struct of function pointers, so an offset divided by P gives the member's slot:
   propGetPointer is slot 8 of 18, byte 64. */
_Static_assert(offsetof(OfxPropertySuiteV1, propGetPointer) == 8 * P, "propGetPointer");
_Static_assert(offsetof(OfxPropertySuiteV1, propReset) == 16 * P, "propReset");
_Static_assert(sizeof(OfxImageEffectSuiteV1) == 13 * P, "image effect suite");
_Static_assert(offsetof(OfxImageEffectSuiteV1, clipGetImage) == 5 * P, "clipGetImage");
_Static_assert(offsetof(OfxImageEffectSuiteV1, abort) == 8 * P, "abort");
_Static_assert(sizeof(OfxParameterSuiteV1) == 18 * P, "parameter suite");
_Static_assert(offsetof(OfxParameterSuiteV1, paramGetValue) == 4 * P, "paramGetValue");
_Static_assert(offsetof(OfxParameterSuiteV1, paramSetValue) == 8 * P, "paramSetValue");
_Static_assert(offsetof(OfxParameterSuiteV1, paramDeleteAllKeys) == 14 * P, "paramDeleteAllKeys");
_Static_assert(offsetof(OfxParameterSuiteV1, paramEditEnd) == 17 * P, "paramEditEnd");
/* The first message suite holds a single function pointer and the second holds three. */
_Static_assert(sizeof(OfxMessageSuiteV1) == P && sizeof(OfxMessageSuiteV2) == 3 * P, "message suites");
_Static_assert(sizeof(OfxMemorySuiteV1) == 2 * P, "memory suite");
_Static_assert(sizeof(OfxMultiThreadSuiteV1) == 9 * P, "multi-thread suite");
_Static_assert(offsetof(OfxInteractSuiteV1, interactRedraw) == P, "interactRedraw");
_Static_assert(sizeof(OfxInteractSuiteV1) == 3 * P, "interact suite");

/* Every assertion above fails at compile time, so building this file is the check; the function
   only gives the C++ test a symbol to link, returning 14. */
int ofx_api_layout_checked(void) { return kOfxStatReplyDefault; }
