/*
 * Turns the exception being handled into an OFX status and message text, sending memory exhaustion
 * apart from other failures, and sends messages to the host with an empty id.
 */
#include "Failure.h"

#include "vorantel/gpu/Texture.h"

#include <exception>
#include <new>

namespace vorantel::ofx {

Failure current_failure() noexcept {
  try {
    // Rethrowing lets the catch clauses sort the exception; with none active this ends the
    // process.
    throw;
  } catch (const texture::memory_exception& e) {
    return {kOfxStatErrMemory, e.what()};
  } catch (const std::bad_alloc& e) {
    return {kOfxStatErrMemory, e.what()};
  } catch (const std::exception& e) {
    return {kOfxStatFailed, e.what()};
  } catch (...) {
    return {kOfxStatFailed, "Unknown error"};
  }
}

void tell_host(OFX::ImageEffect& effect, OFX::Message::MessageTypeEnum type, const std::string& text) {
  effect.sendMessage(type, "", text);
}

}  // namespace vorantel::ofx
