#pragma once

// The effect instance: owns the working State and its own parameter contexts, assembles the State
// from the parameters before every render and routes parameter changes.

#include "ContextTable.h"
#include "StrChoice.h"
#include "TimeCurves.h"
#include "ofxsImageEffect.h"
#include "vorantel/State.h"

#include <memory>
#include <mutex>
#include <vector>

namespace vorantel::ofx {

class Interaction : public OFX::ImageEffect {
 public:
  Interaction(OfxImageEffectHandle handle, std::shared_ptr<platform::User> user, int feature_mask,
              int default_on_mask);
  ~Interaction() override;

  void changedParam(const OFX::InstanceChangedArgs& args, const std::string& name) override;

  // Rewrites the working State from the parameters at the arguments' time.
  void collect_state(const OFX::RenderArguments& args);
  // A copy of the working State as it stands, or after one assembly at the time (under the instance lock).
  State snapshot_state(const double* assemble_at);
  bool is_precision_half() const;

  // The sibling tools of the export and download buttons. Each runs the tool to its end without holding the
  // instance lock and tells the host of any failure itself.
  void open_lut_generator();
  void open_profile_fetcher();

 protected:
  // Routes a parameter change to the contexts (after a profile download, their selector refresh first);
  // called under the instance lock.
  void route_change(const OFX::InstanceChangedArgs& args, const std::string& name);
  // The parameter writes the contexts asked for, in update order; made without the instance lock.
  std::vector<std::function<void()>> take_param_writes();
  static void apply_param_writes(const std::vector<std::function<void()>>& writes);
  void report_error(const std::string& text);
  // Assembles the State for a render under the instance lock and returns a copy of it.
  State collect_render_state(const OFX::RenderArguments& args);

  OFX::Clip* output_clip_ = nullptr;
  OFX::Clip* source_clip_ = nullptr;
  int feature_mask_;
  int default_on_mask_;
  State state_;
  ContextSlots contexts_;  // by slot (ContextTable.h)
  std::vector<std::shared_ptr<EffectContext>> update_order_;
  TimeCurves time_curves_;
  std::shared_ptr<platform::User> user_;
  StrChoiceParam precision_;
  // Guards the working State and the time curves: hosts may change parameters while other
  // threads render the same instance. Never held across a host call that may call the plug-in
  // back (a parameter write the host announces from inside the write).
  mutable std::mutex state_mutex_;
};

class Plugin : public Interaction {
 public:
  // The masks are those of the factory that creates the instance.
  Plugin(OfxImageEffectHandle handle, std::shared_ptr<platform::User> user, int feature_mask, int default_on_mask);
  ~Plugin() override;

  // Renders one frame. A failed render is reported to the host by message and then by status.
  void render(const OFX::RenderArguments& args) override;
};

}  // namespace vorantel::ofx
