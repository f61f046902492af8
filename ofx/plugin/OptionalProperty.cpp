#include "OptionalProperty.h"

#include "vorantel/Log.h"

#include <mutex>
#include <set>

namespace vorantel::ofx {

namespace {

// `what` completes "Host: the property <name> ...".
void log_once(const char* name, const char* what) {
  static std::mutex mutex;
  static std::set<std::string> logged;
  const std::lock_guard lock(mutex);
  if (logged.insert(std::string(what) + name).second) {
    log::info("Host: the property %s %s; going on without it", name, what);
  }
}

// Runs one property call; a refusal of the host is logged and reported as false.
template <class Call>
bool tolerated(const char* name, const char* what, Call call) {
  try {
    call();
    return true;
  } catch (const OFX::Exception::PropertyUnknownToHost&) {
  } catch (const OFX::Exception::PropertyValueIllegalToHost&) {
  } catch (const OFX::Exception::Suite&) {
  }
  log_once(name, what);
  return false;
}

}  // namespace

bool set_optional(OFX::PropertySet& props, const char* name, const std::string& value) {
  return tolerated(name, "could not be set", [&] { props.propSetString(name, value); });
}

int get_optional_int(const OFX::PropertySet& props, const char* name, int fallback) {
  int value = fallback;
  tolerated(name, "is not readable", [&] { value = props.propGetInt(name); });
  return value;
}

}  // namespace vorantel::ofx
