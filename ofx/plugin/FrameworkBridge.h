#pragma once

// Where the plug-in meets the film pipeline: the Film chain and the random time curves.
// VORANTEL_PLUGIN_HAS_FILM is 1 when the pipeline's headers are part of the build.

#if __has_include("vorantel/framework/Film.h")
#include "vorantel/framework/Film.h"
#define VORANTEL_PLUGIN_HAS_FILM 1
#else
#define VORANTEL_PLUGIN_HAS_FILM 0
#endif

#if __has_include("vorantel/framework/RandomTimeCurve.h")
#include "vorantel/framework/RandomTimeCurve.h"
#define VORANTEL_PLUGIN_HAS_TIME_CURVE 1
#else
#define VORANTEL_PLUGIN_HAS_TIME_CURVE 0
#endif
