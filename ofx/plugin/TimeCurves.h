#pragma once

// The film-breath and gate-weave animation of one effect instance: eight random time curves that
// advance once per State assembly and write the animated print, colour-head and weave values.

#include "vorantel/State.h"

#include <memory>

namespace vorantel {
class RandomTimeCurve;
}

namespace vorantel::ofx {

class TimeCurves {
 public:
  TimeCurves();
  ~TimeCurves();
  TimeCurves(const TimeCurves&) = delete;
  TimeCurves& operator=(const TimeCurves&) = delete;

  // Keeps the curves in step with the State's settings, draws one value from each curve in use
  // and writes the animated fields into the State.
  void apply(State& state);

 private:
  std::unique_ptr<RandomTimeCurve> exposure_;
  std::unique_ptr<RandomTimeCurve> contrast_;
  std::unique_ptr<RandomTimeCurve> yellow_;
  std::unique_ptr<RandomTimeCurve> magenta_;
  std::unique_ptr<RandomTimeCurve> cyan_;
  std::unique_ptr<RandomTimeCurve> weave_x_;
  std::unique_ptr<RandomTimeCurve> weave_y_;
  std::unique_ptr<RandomTimeCurve> weave_rotation_;
  State defaults_;
};

}  // namespace vorantel::ofx
