// The shipped registration: one factory with the deliverable's identity and masks. A test bundle
// links its own registration in place of this file.

#include "Constants.h"
#include "Factory.h"

namespace OFX::Plugin {

void getPluginIDs(OFX::PluginFactoryArray& ids) {
  namespace v = vorantel::ofx;
  // A static object rather than a leaked one: a host that unloads the module gets its storages and
  // contexts back.
  static v::
#if defined(VORANTEL_CUDA_BUILD)
      VorantelHalationCuda_x86_64
#else
      VorantelHalationOpenCL_x86_64
#endif
      ::v5::Factory factory(v::plugin_identifier, v::product_name, v::product_description, v::plugin_feature_mask,
                            v::plugin_default_on_mask);
  ids.push_back(&factory);
}

}  // namespace OFX::Plugin
