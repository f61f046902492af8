/*
 * The OpenCL program of the deliverable: every kernel of the system in one translation unit.
 * The build preprocesses this file on the host and embeds the result; add one #include per
 * kernel header. Headers must not depend on device-specific macros in #if: they are evaluated
 * at build time, not by the device compiler.
 */
#include "vorantel/gpu/kernels/lib.h"
#include "shared/RgbaStream.h"
#include "vorantel/gpu/kernels/blend_kernels.h"
#include "vorantel/gpu/kernels/overlay_kernels.h"
#include "vorantel/gpu/kernels/unary_kernels.h"
#include "vorantel/gpu/kernels/morph_kernels.h"
#include "vorantel/gpu/kernels/channel_utils.h"
#include "shared/Convolve2.h"
#include "shared/EdgesDetector.h"
#include "shared/OutputBlend.h"
#include "shared/CAReduction.h"
#include "shared/WhiteBalance.h"
#include "shared/FilmHalation.h"
#include "vorantel/gpu/kernels/clut_kernels.h"
#include "vorantel/gpu/kernels/stream_kernels.h"
#include "vorantel/gpu/kernels/gamma_kernels.h"
#include "shared/ColorChecker.h"
#include "shared/FilmBloom145.h"
#include "shared/FilmHalationBloomMixer.h"
#include "shared/Vignette.h"
#include "shared/FilmGrain.h"
#include "shared/ScanGrain.h"
#include "shared/GateWeave.h"
#include "shared/FalseColor.h"
