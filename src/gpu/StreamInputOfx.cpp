/*
 * Builds the list of stream spaces offered to the host from a fixed table. Each entry is filtered
 * by the host setting it depends on, turned into a StreamSpace with identity matrices, and added
 * in table order. The current stream set decides whether a gamma transfer replaces the identity
 * function. Entries that name tables also get their forward and inverse LUT descriptors.
 */
#include "vorantel/gpu/StreamInputOfx.h"

#include "vorantel/HostSettings.h"
#include "vorantel/gpu/StreamLuts.h"

#include <optional>

namespace vorantel::processor::ofx {

namespace {

using stream_luts::Table;

enum class Transfer { by_stream_set, gamma_g };
enum class Shows { always, extra_streams, resolve_host };

struct Entry {
  const char* id;
  const char* name;
  VRTL_StreamSpace_Type type;
  bool expandable;
  Transfer transfer;
  // Empty when the space has no table in that direction; cineon_log has only a forward one.
  std::optional<Table> forward_lut;
  std::optional<Table> inverse_lut;
  Shows shows;
};

const Entry entries[] = {
    {"rec_709_g22", "Rec.709", VRTL_ColorSpace, true, Transfer::by_stream_set, {}, {}, Shows::always},
    {"rec_2020_g22", "Rec.2020", VRTL_ColorSpace, true, Transfer::by_stream_set, {}, {}, Shows::always},
    {"apple_gamma", "Apple Gamma 2.0", VRTL_ColorSpace, true, Transfer::gamma_g, {}, {}, Shows::always},
    {"aces_cct_ap1", "ACEScct (AP1)", VRTL_ColorSpace, false, Transfer::by_stream_set, Table::aces_cct_forward,
     Table::aces_cct_inverse, Shows::extra_streams},
    {"dvr_wg_rec709", "DVR WG/Rec709", VRTL_ColorSpace, false, Transfer::by_stream_set, Table::rec709_forward,
     Table::rec709_inverse, Shows::extra_streams},
    {"dvr_wg_intermediate", "DVR WG/Intermediate", VRTL_ColorSpace, false, Transfer::by_stream_set,
     Table::intermediate_forward, Table::intermediate_inverse, Shows::extra_streams},
    {"cineon_log", "Cineon Film Log", VRTL_ColorSpace, false, Transfer::by_stream_set, Table::cineon_forward, {},
     Shows::extra_streams},
    {"camera", "Choose Camera", VRTL_Camera, true, Transfer::by_stream_set, {}, {}, Shows::resolve_host},
};

// Entries marked extra_streams or resolve_host appear only when the host settings say so; the rest
// always appear.
bool shown(Shows shows) {
  switch (shows) {
    case Shows::extra_streams:
      return vorantel::ofx::extra_streams_enabled();
    case Shows::resolve_host:
      return vorantel::ofx::host_is_resolve();
    default:
      return true;
  }
}

StreamSpace make_space(const Entry& entry, int stream_set) {
  StreamSpace space{};
  space.type = entry.type;
  space.expandable = entry.expandable;
  space.transform_func.cs_forward_matrix.eye();
  space.transform_func.cs_inverse_matrix.eye();
  // Stream set 1 forces the gamma transfer on every entry. Otherwise only gamma_g entries get it,
  // and the rest stay identity functions.
  const bool gamma = entry.transfer == Transfer::gamma_g || stream_set == 1;
  space.transform_func.is_identity = !gamma;
  if (gamma) space.transform_func.cs_params.gamma = StreamInputOfx::gamma_g();
  if (entry.forward_lut) space.transform_lut.forward = stream_luts::descriptor(*entry.forward_lut);
  if (entry.inverse_lut) space.transform_lut.inverse = stream_luts::descriptor(*entry.inverse_lut);
  space.id = entry.id;
  space.name = entry.name;
  return space;
}

}  // namespace

VRTL_GammaParameters StreamInputOfx::gamma_g() noexcept {
  VRTL_GammaParameters gamma{};
  gamma.enabled = true;
  gamma.base = 10.0f / 9.0f;
  gamma.lin_side_break = 0.0f;
  gamma.lin_side_coeff = 1.0f;
  gamma.lin_side_offset = 0.0f;
  gamma.lin_side_slope = 1.0f;
  gamma.gamma_side_break = 0.0f;
  return gamma;
}

StreamInputOfx::StreamInputOfx() {
  const int stream_set = vorantel::ofx::stream_set();
  for (const Entry& entry : entries) {
    // The table's ids are distinct, so add_space never rejects an entry here; hidden entries leave
    // no gap in the indices.
    if (shown(entry.shows)) add_space(make_space(entry, stream_set));
  }
}

}  // namespace vorantel::processor::ofx
