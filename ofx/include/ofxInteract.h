/*
 * Declares the opaque interact handle, the three-call interact suite, and the action and property
 * names for overlay interacts that draw in a host viewport and receive pen and key events. The
 * suite table is fetched by the name kOfxInteractSuite, and the actions are dispatched with these
 * strings.
 */
#ifndef _ofxInteract_h_
#define _ofxInteract_h_
/* OFX interact suite, actions and properties. */

#include "ofxCore.h"
#include "ofxPixels.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kOfxInteractSuite "OfxInteractSuite"

/* Opaque handle: its struct is never defined here and is used only through the suite calls. */
typedef struct OfxInteract *OfxInteractHandle;

typedef struct OfxInteractSuiteV1 {
  OfxStatus (*interactSwapBuffers)(OfxInteractHandle interactInstance);
  OfxStatus (*interactRedraw)(OfxInteractHandle interactInstance);
  /* The interact's properties come back through the output argument as a property-set handle. */
  OfxStatus (*interactGetPropertySet)(OfxInteractHandle interactInstance, OfxPropertySetHandle *property);
} OfxInteractSuiteV1;

/* Actions */
#define kOfxInteractActionDraw "OfxInteractActionDraw"
/* Pen and key actions arrive as separate down, motion or repeat, and up actions. */
#define kOfxInteractActionPenMotion "OfxInteractActionPenMotion"
#define kOfxInteractActionPenDown "OfxInteractActionPenDown"
#define kOfxInteractActionPenUp "OfxInteractActionPenUp"
#define kOfxInteractActionKeyDown "OfxInteractActionKeyDown"
#define kOfxInteractActionKeyUp "OfxInteractActionKeyUp"
#define kOfxInteractActionKeyRepeat "OfxInteractActionKeyRepeat"
#define kOfxInteractActionGainFocus "OfxInteractActionGainFocus"
#define kOfxInteractActionLoseFocus "OfxInteractActionLoseFocus"

/* Properties */
#define kOfxInteractPropSlaveToParam "OfxInteractPropSlaveToParam"
#define kOfxInteractPropPixelScale "OfxInteractPropPixelScale"
#define kOfxInteractPropBackgroundColour "OfxInteractPropBackgroundColour"
#define kOfxInteractPropSuggestedColour "OfxInteractPropSuggestedColour"
#define kOfxInteractPropPenPosition "OfxInteractPropPenPosition"
#define kOfxInteractPropPenViewportPosition "OfxInteractPropPenViewportPosition"
#define kOfxInteractPropPenPressure "OfxInteractPropPenPressure"
#define kOfxInteractPropBitDepth "OfxInteractPropBitDepth"
#define kOfxInteractPropHasAlpha "OfxInteractPropHasAlpha"
/* The macro name ends in "ViewportSize", but its string is "OfxInteractPropViewport"; the string
   is the key that matters. */
#define kOfxInteractPropViewportSize "OfxInteractPropViewport"
#define kOfxInteractPropDrawContext "OfxInteractPropDrawContext"

/* The standard spells these two values with a leading "k". */
#define kOfxPropKeySym "kOfxPropKeySym"
#define kOfxPropKeyString "kOfxPropKeyString"

#ifdef __cplusplus
}
#endif

#endif
