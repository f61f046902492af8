// The film-breath and gate-weave time curves: which fields each switch lets the curves add to, replace
// or restore, which curves are drawn, and the zoom against the weave's borders.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "TimeCurves.h"
#include "vorantel/State.h"

namespace {

using vorantel::State;
using vorantel::ofx::TimeCurves;

// What one apply did to a field the user set: left it, added a curve value, replaced it with a curve
// value, or put the default back.
enum class Outcome { kept, added, replaced, restored };

// The settings a context would write before the curves run: the user's print and colour-head values
// and the head's switches, which must survive whatever the curves do.
State user_state(bool print, bool head, bool breath) {
  State s;
  s.print_options.enabled = print;
  s.print_options.exposure = 0.7f;
  s.print_options.tonal_contrast.value = 12.0f;
  State::ColorHead& h = s.print_options.color_head;
  h.enabled = head;
  h.include = false;
  h.yellow.value = 20.0f;
  h.magenta.value = -10.0f;
  h.cyan.value = 5.0f;
  h.preserve_exposure.value = 30.0f;
  s.film_breath.enabled = breath;
  s.film_breath.impact.value = 50.0f;  // w = 0.5 while on
  return s;
}

// `value` after an apply that started from `user`, against the outcome; `amplitude` bounds a curve value.
void expect_outcome(Outcome outcome, float value, float user, float fallback, float amplitude, const char* what) {
  SCOPED_TRACE(what);
  switch (outcome) {
    case Outcome::kept:
      EXPECT_EQ(value, user);
      break;
    case Outcome::added:
      EXPECT_NE(value, user);
      EXPECT_LE(std::fabs(value - user), amplitude);
      break;
    case Outcome::replaced:
      EXPECT_NE(value, 0.0f);
      EXPECT_LE(std::fabs(value), amplitude);
      break;
    case Outcome::restored:
      EXPECT_EQ(value, fallback);
      break;
  }
}

TEST(TimeCurves, SwitchesChooseAddReplaceOrRestore) {
  const struct {
    bool print, head, breath;
    Outcome print_outcome, head_outcome;
  } rows[] = {
      {true, true, false, Outcome::kept, Outcome::kept},  // breath off: the curves' values count 0
      {true, true, true, Outcome::added, Outcome::added},
      {false, false, true, Outcome::replaced, Outcome::replaced},
      {false, false, false, Outcome::restored, Outcome::restored},
      {true, false, false, Outcome::kept, Outcome::restored},
      {false, true, false, Outcome::restored, Outcome::kept},
  };
  const State defaults;
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "print " << r.print << " head " << r.head << " breath " << r.breath);
    TimeCurves curves;
    const State user = user_state(r.print, r.head, r.breath);
    // Two assemblies: a curve's first value in a cycle is its default 0, the second is not.
    State s = user;
    curves.apply(s);
    s = user;
    curves.apply(s);

    const float w = r.breath ? 0.5f : 0.0f;
    const State::FilmBreath& b = user.film_breath;
    const State::Print& p = s.print_options;
    const State::Print& u = user.print_options;
    const State::Print& d = defaults.print_options;
    expect_outcome(r.print_outcome, p.exposure, u.exposure, d.exposure, b.exposure.impact.kernel_value() * w,
                   "exposure");
    expect_outcome(r.print_outcome, p.tonal_contrast.value, u.tonal_contrast.value, d.tonal_contrast.value,
                   b.contrast.impact.kernel_value() * w, "contrast");
    const float k = b.color.impact.kernel_value() * w;
    const State::ColorHead& h = p.color_head;
    const State::ColorHead& uh = u.color_head;
    const State::ColorHead& dh = d.color_head;
    expect_outcome(r.head_outcome, h.yellow.value, uh.yellow.value, dh.yellow.value, k, "yellow");
    expect_outcome(r.head_outcome, h.magenta.value, uh.magenta.value, dh.magenta.value, k, "magenta");
    expect_outcome(r.head_outcome, h.cyan.value, uh.cyan.value, dh.cyan.value, k, "cyan");
    // The head's other values go back with the filters; its switches never change.
    EXPECT_EQ(h.preserve_exposure.value, r.head_outcome == Outcome::restored ? dh.preserve_exposure.value : 30.0f);
    EXPECT_EQ(h.enabled, r.head);
    EXPECT_FALSE(h.include);
    EXPECT_EQ(p.enabled, r.print);

    // Breath on with print and head off replaces each field by its curve's next value: the cycle's
    // opening 0 exactly when the curve was never drawn, which is when its fields were restored.
    State next = user_state(false, false, true);
    curves.apply(next);
    EXPECT_EQ(next.print_options.exposure == 0.0f, r.print_outcome == Outcome::restored);
    EXPECT_EQ(next.print_options.color_head.yellow.value == 0.0f, r.head_outcome == Outcome::restored);
  }
}

TEST(TimeCurves, WeaveMovesOnlyWhileOnAndZoomsAgainstItsBorders) {
  const float g = 0.5f;  // weave impact 100 times output opacity 50
  const float translation = 0.0025f, rotation = 0.01f;
  const struct {
    bool enabled, auto_zoom;
    float translate_impact;  // x; y is 40 % of it
    float scale;
  } rows[] = {
      {true, true, 100.0f, 1.0f / (g * std::sqrt(translation) + 1.0f)},  // the translation's border wins
      {true, true, 0.0f, 1.0f / (g * std::tan(rotation) + 1.0f)},        // no translation: the turn's
      {true, false, 100.0f, 1.0f},
      {false, true, 100.0f, 1.0f},
      {false, false, 100.0f, 1.0f},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "weave " << r.enabled << " auto-zoom " << r.auto_zoom << " translate "
                                    << r.translate_impact);
    State user;
    State::GateWeave& weave = user.gate_weave;
    weave.enabled = r.enabled;
    weave.auto_zoom = r.auto_zoom;
    weave.translate_curve_x.impact.value = r.translate_impact;
    weave.translate_curve_y.impact.value = 0.4f * r.translate_impact;
    weave.rotate.impact.value = 100.0f;
    user.output.opacity.value = 50.0f;
    TimeCurves curves;
    State s = user;
    curves.apply(s);
    s = user;
    curves.apply(s);
    EXPECT_FLOAT_EQ(s.gate_weave.scale, r.scale);
    if (r.enabled) {
      EXPECT_LE(std::fabs(s.gate_weave.translate_x), translation * r.translate_impact / 100.0f * g);
      EXPECT_LE(std::fabs(s.gate_weave.translate_y), 0.4f * translation * r.translate_impact / 100.0f * g);
      EXPECT_NE(s.gate_weave.angle, 0.0f);
      EXPECT_LE(std::fabs(s.gate_weave.angle), rotation * g);
    } else {
      EXPECT_EQ(s.gate_weave.translate_x, 0.0f);
      EXPECT_EQ(s.gate_weave.translate_y, 0.0f);
      EXPECT_EQ(s.gate_weave.angle, 0.0f);
    }
  }
}

}  // namespace
