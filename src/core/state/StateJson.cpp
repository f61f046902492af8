#include "vorantel/StateJson.h"

#include <ostream>
#include <sstream>

namespace vorantel {

void write_state_json(std::ostream& out, const State& state) {
  // The archive closes the root object when it is destroyed.
  cereal::JSONOutputArchive archive(out, state_json_options());
  archive(cereal::make_nvp("state", state));
}

std::string state_to_json(const State& state) {
  std::ostringstream out;
  write_state_json(out, state);
  return out.str();
}

}  // namespace vorantel
