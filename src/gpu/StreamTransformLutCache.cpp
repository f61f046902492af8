#include "vorantel/gpu/StreamTransformLutCache.h"

#include "vorantel/HashedStringRegistry.h"
#include "vorantel/gpu/Command.h"
#include "vorantel/gpu/Texture.h"

#include <cmath>
#include <limits>
#include <string_view>

namespace vorantel {

namespace {

// FNV-1a over the 8 little-endian bytes of a value taken as a 64-bit integer.
std::uint64_t hash_value(std::int64_t value) noexcept {
  unsigned char bytes[8];
  const auto bits = static_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
  return fnv1a_hash(std::string_view(reinterpret_cast<const char*>(bytes), sizeof(bytes)));
}

// base x 100 in float, truncated toward zero; values no 64-bit integer holds count as 0.
std::int64_t scaled_base(float base) noexcept {
  const float scaled = base * 100.0f;
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18f) return 0;
  return static_cast<std::int64_t>(scaled);
}

}  // namespace

StreamTransformLutCache& StreamTransformLutCache::instance() {
  static StreamTransformLutCache cache;
  return cache;
}

std::uint64_t StreamTransformLutCache::make_key(const void* command_queue, const StreamSpace& space,
                                                int direction) noexcept {
  const auto& params = space.transform_func.cs_params;
  const std::uint64_t shared = hash_value(static_cast<std::int64_t>(space.type)) +
                               hash_value(scaled_base(params.gamma.base)) + hash_value(scaled_base(params.log.base));
  return reinterpret_cast<std::uintptr_t>(command_queue) + fnv1a_hash(space.id) + 100ull * hash_value(direction) +
         10'000ull * shared + 1'000'000ull * hash_value(space.expandable ? 1 : 0) +
         100'000'000ull * hash_value(params.log.enabled ? 1 : 0) +
         1'000'000'000ull * hash_value(params.gamma.enabled ? 1 : 0);
}

std::pair<const StreamSpace::LutDescriptor*, bool> StreamTransformLutCache::select(const StreamSpace& space,
                                                                                   int direction) noexcept {
  const StreamSpace::LutDescriptor* own = direction == VRTL_Forward   ? &space.transform_lut.forward
                                          : direction == VRTL_Inverse ? &space.transform_lut.inverse
                                                                      : nullptr;
  // A table without data or size cannot be uploaded; the placeholder stands in.
  if (own != nullptr && own->enabled && own->data != nullptr && own->size != 0) return {own, true};
  return {&StreamSpace::placeholder_lut(), false};
}

StreamTransformLutCache::Lookup StreamTransformLutCache::lookup(const impl::Command& command,
                                                                const StreamSpace& space, int direction) {
  const auto [descriptor, own_table] = select(space, direction);
  // Shared by every queue of the context: the queue takes no part in the key.
  const std::pair<std::uint64_t, std::uint64_t> key{command.get_cache_context(), make_key(nullptr, space, direction)};

  std::lock_guard<std::mutex> guard(lock_);
  if (auto found = entries_.find(key); found != entries_.end()) return {found->second, own_table};
  auto lut = std::make_shared<CLutCubeInput>(command.get_command_queue());
  if (lut->load_from_data(descriptor->data, descriptor->size)) return {nullptr, own_table};
  // Kept for the process and read from every queue of the context: it holds none of them.
  lut->get_texture()->detach_from_queue();
  entries_.emplace(key, lut);
  return {std::move(lut), own_table};
}

std::shared_ptr<CLutCubeInput> StreamTransformLutCache::get(const void* command_queue, const StreamSpace& space,
                                                            int direction) {
  const auto command = impl::Command::Make(command_queue, false);
  return lookup(*command, space, direction).lut;
}

std::size_t StreamTransformLutCache::size() const {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_.size();
}

}  // namespace vorantel
