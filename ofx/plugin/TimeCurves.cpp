/*
 * Animates film breath and gate weave with eight RandomTimeCurve objects, created on the first
 * apply and retuned from the State's amplitudes, periods and lengths on every later call. Each
 * apply then draws next() from the curves its branches reach and writes print exposure and
 * contrast, the colour-head filters, and the weave offsets, angle and scale into the State.
 * defaults_ is a default-constructed State that supplies the values restored when breath is off.
 */
#include "TimeCurves.h"

#include "vorantel/framework/RandomTimeCurve.h"

#include <algorithm>
#include <cmath>

namespace vorantel::ofx {

namespace {

// Each curve spans [-amplitude, amplitude]. An existing curve is updated in place rather than
// rebuilt.
void keep_curve(std::unique_ptr<RandomTimeCurve>& curve, float amplitude, int steps, int count) {
  if (curve) {
    curve->update(-amplitude, amplitude, steps, count);
  } else {
    curve = std::make_unique<RandomTimeCurve>(-amplitude, amplitude, 0.0f, steps, count);
  }
}

}  // namespace

TimeCurves::TimeCurves() = default;
TimeCurves::~TimeCurves() = default;

void TimeCurves::apply(State& s) {
  const State::FilmBreath& breath = s.film_breath;
  State::GateWeave& weave = s.gate_weave;

  const float e = breath.exposure.impact.kernel_value();
  const float c = breath.contrast.impact.kernel_value();
  const float k = breath.color.impact.kernel_value();
  const float x = weave.translate_curve_x.impact.kernel_value();
  const float y = weave.translate_curve_y.impact.kernel_value();
  const float r = weave.rotate.impact.kernel_value();

  keep_curve(exposure_, e, breath.period, breath.length);
  keep_curve(contrast_, c, breath.period, breath.length);
  keep_curve(yellow_, k, breath.period, breath.length);
  keep_curve(magenta_, k, breath.period, breath.length);
  keep_curve(cyan_, k, breath.period, breath.length);
  keep_curve(weave_x_, x, weave.period, weave.length);
  keep_curve(weave_y_, y, weave.period, weave.length);
  keep_curve(weave_rotation_, r, weave.period, weave.length);

  // w scales every breath offset and is 0 while breath is off. g scales the weave by its impact
  // times the output opacity.
  const float w = breath.enabled ? breath.impact.kernel_value() : 0.0f;
  const float g = weave.enabled ? weave.impact.kernel_value() * s.output.opacity.kernel_value() : 0.0f;

  State::Print& print = s.print_options;
  // With print on, the breath offset is added to the user's values; with only breath on, it
  // replaces them as an offset around zero; with both off, the defaults return and no value is
  // drawn.
  if (print.enabled) {
    print.exposure += exposure_->next() * w;
    print.tonal_contrast.value += contrast_->next() * w;
  } else if (breath.enabled) {
    print.exposure = exposure_->next() * w;
    print.tonal_contrast.value = contrast_->next() * w;
  } else {
    print.exposure = defaults_.print_options.exposure;
    print.tonal_contrast.value = defaults_.print_options.tonal_contrast.value;
  }

  State::ColorHead& head = print.color_head;
  // The colour head follows the same three cases as the print values above.
  if (head.enabled) {
    head.yellow.value += yellow_->next() * w;
    head.magenta.value += magenta_->next() * w;
    head.cyan.value += cyan_->next() * w;
  } else if (breath.enabled) {
    head.yellow.value = yellow_->next() * w;
    head.magenta.value = magenta_->next() * w;
    head.cyan.value = cyan_->next() * w;
  } else {
    // Only the filter values go back to their defaults: the user's switches stay, so a head that is
    // off stays off (the default record is on, and its last step clamps the frame).
    const bool include = head.include;
    const bool enabled = head.enabled;
    head = defaults_.print_options.color_head;
    head.include = include;
    head.enabled = enabled;
  }

  // The weave curves are drawn on every call, even with the weave off, so they keep advancing.
  weave.translate_x = weave_x_->next() * g;
  weave.translate_y = weave_y_->next() * g;
  weave.angle = weave_rotation_->next() * g;

  // m is the square root of the larger absolute get_max of the two translate curves; t is the
  // tangent of the rotation curve's absolute get_max.
  const float m = std::sqrt(std::max(std::fabs(weave_y_->get_max()), std::fabs(weave_x_->get_max())));
  const float t = std::tan(std::fabs(weave_rotation_->get_max()));
  // For example, g 0.5, m 0.2 and t 0.1 give 1 / (0.5 * 0.2 + 1) ≈ 0.909. Without auto zoom, or
  // with the weave off, the scale is 1.
  weave.scale = (weave.auto_zoom && weave.enabled) ? 1.0f / (g * std::max(std::fabs(t), m) + 1.0f) : 1.0f;

  // The values are zeroed after the draws above, so switching the weave back on continues each
  // curve where it would have been.
  if (!weave.enabled) {
    weave.translate_x = 0.0f;
    weave.translate_y = 0.0f;
    weave.angle = 0.0f;
  }
}

}  // namespace vorantel::ofx
