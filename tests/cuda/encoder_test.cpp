// The CUDA argument encoder: addresses, copies and byte layouts, without a device.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorantel/StreamSpace.h"
#include "vorantel/cuda/Function.h"
#include "vorantel/gpu/Memory.h"
#include "vorantel/gpu/Texture.h"
#include "vorantel/gpu/kernels/cuda/texture_views.h"

using namespace vorantel;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Joins the raw object bytes of each argument in order, using a comma fold over a lambda that is
// called at once. For example, `bytes_of(1u, 2u)` gives 8 bytes.
template <class... T>
Bytes bytes_of(const T&... values) {
  Bytes out;
  (
      [&] {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&values);
        out.insert(out.end(), p, p + sizeof(values));
      }(),
      ...);
  return out;
}

// Copies out argument `index` using the size the encoder recorded; `at()` throws
// `std::out_of_range` past the end.
Bytes argument(const cuda::CommandEncoder& encoder, int index) {
  const auto* p = static_cast<const std::uint8_t*>(encoder.args().at(index));
  return Bytes(p, p + encoder.arg_sizes().at(index));
}

// One overload under test: a name, a call that binds a value at a given index, and the bytes the
// slot must hold.
struct OverloadCase {
  const char* name;
  std::function<void(vorantel::CommandEncoder&, int)> set;
  Bytes expected;
};

TEST(CudaEncoder, EveryValueOverloadPassesItsBytes) {
  float4x4 matrix;
  for (int i = 0; i < 16; ++i) matrix.memptr()[i] = static_cast<float>(i) + 0.5f;
  // Bool vectors are expected as one 32-bit 1 or 0 per component.
  const std::uint32_t one = 1, zero = 0;

  // Any nonzero bool component becomes 1 (7 and 0xffffffff both give 1). `float3` takes 12 bytes
  // with no padding, a scalar `bool` takes one byte, and raw bytes copy exactly the given length,
  // here without the terminator.
  const OverloadCase cases[] = {
      {"bool4", [](auto& e, int i) { e.set(vorantel::bool4{7, 0, 1, 0xffffffffu}, i); }, bytes_of(one, zero, one, one)},
      {"bool3", [](auto& e, int i) { e.set(vorantel::bool3{1, 0, 2}, i); }, bytes_of(one, zero, one)},
      {"bool2", [](auto& e, int i) { e.set(vorantel::bool2{0, 9}, i); }, bytes_of(zero, one)},
      {"int4", [](auto& e, int i) { e.set(vorantel::int4{-1, 2, -3, 4}, i); }, bytes_of(-1, 2, -3, 4)},
      {"int3", [](auto& e, int i) { e.set(vorantel::int3{5, -6, 7}, i); }, bytes_of(5, -6, 7)},
      {"int2", [](auto& e, int i) { e.set(vorantel::int2{8, -9}, i); }, bytes_of(8, -9)},
      {"uint4", [](auto& e, int i) { e.set(vorantel::uint4{1u, 2u, 3u, 4000000000u}, i); }, bytes_of(1u, 2u, 3u, 4000000000u)},
      {"uint3", [](auto& e, int i) { e.set(vorantel::uint3{10u, 11u, 12u}, i); }, bytes_of(10u, 11u, 12u)},
      {"uint2", [](auto& e, int i) { e.set(vorantel::uint2{13u, 14u}, i); }, bytes_of(13u, 14u)},
      {"float4x4", [&](auto& e, int i) { e.set(matrix, i); },
       Bytes(reinterpret_cast<const std::uint8_t*>(matrix.memptr()),
             reinterpret_cast<const std::uint8_t*>(matrix.memptr()) + 64)},
      {"float4", [](auto& e, int i) { e.set(vorantel::float4{1.5f, -2.5f, 3.25f, 4.0f}, i); }, bytes_of(1.5f, -2.5f, 3.25f, 4.0f)},
      {"float3 (12 bytes)", [](auto& e, int i) { e.set(vorantel::float3{1.0f, 2.0f, 3.0f}, i); }, bytes_of(1.0f, 2.0f, 3.0f)},
      {"float2", [](auto& e, int i) { e.set(vorantel::float2{0.25f, 0.75f}, i); }, bytes_of(0.25f, 0.75f)},
      {"float", [](auto& e, int i) { e.set(3.5f, i); }, bytes_of(3.5f)},
      {"uint32", [](auto& e, int i) { e.set(std::uint32_t{0xdeadbeef}, i); }, Bytes{0xef, 0xbe, 0xad, 0xde}},
      {"uint16", [](auto& e, int i) { e.set(static_cast<std::uint16_t>(0x1234), i); }, Bytes{0x34, 0x12}},
      {"uint8", [](auto& e, int i) { e.set(static_cast<std::uint8_t>(0xab), i); }, Bytes{0xab}},
      {"int", [](auto& e, int i) { e.set(-2, i); }, bytes_of(-2)},
      {"int16", [](auto& e, int i) { e.set(static_cast<std::int16_t>(-2), i); }, Bytes{0xfe, 0xff}},
      {"int8", [](auto& e, int i) { e.set(static_cast<std::int8_t>(-3), i); }, Bytes{0xfd}},
      {"char", [](auto& e, int i) { e.set('A', i); }, Bytes{0x41}},
      {"bool true (one byte)", [](auto& e, int i) { e.set(true, i); }, Bytes{1}},
      {"bool false", [](auto& e, int i) { e.set(false, i); }, Bytes{0}},
      {"raw bytes", [](auto& e, int i) { const char text[] = "abc"; e.set(text, 3, i); }, Bytes{'a', 'b', 'c'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both constructor arguments are null, so no device or module is involved.
    cuda::CommandEncoder encoder(nullptr, nullptr);
    // Binding index 2 on an empty encoder fills slots 0 and 1 with null.
    c.set(encoder, 2);
    ASSERT_EQ(encoder.args().size(), 3u);
    EXPECT_EQ(encoder.args()[0], nullptr);
    EXPECT_EQ(encoder.args()[1], nullptr);
    ASSERT_NE(encoder.args()[2], nullptr);
    EXPECT_EQ(argument(encoder, 2), c.expected);
    // Each value binding keeps exactly one copy that the encoder owns.
    EXPECT_EQ(encoder.kept_value_count(), 1u);
    // `first_unbound` reports the lowest null slot, here 0; it is -1 once every slot is bound.
    EXPECT_EQ(encoder.first_unbound(), 0);
  }
}

TEST(CudaEncoder, ValuesAreCopiesThatStayPut) {
  cuda::CommandEncoder encoder(nullptr, nullptr);
  {
    float value = 3.5f;
    encoder.set(value, 2);
    // Changing or destroying the local after `set` does not touch the stored copy.
    value = 0.0f;
  }
  ASSERT_EQ(encoder.args().size(), 3u);
  EXPECT_EQ(*static_cast<const float*>(encoder.args()[2]), 3.5f);

  // Setting index 1 and then 0 leaves both; growing the list never moves a kept value.
  encoder.set(1, 1);
  encoder.set(vorantel::float4{1, 2, 3, 4}, 0);
  const void* first = encoder.args()[0];
  // The next 37 bindings grow the list to 40 entries, yet stored cells keep their addresses, so
  // kept values do not live inside the growing vector.
  for (int i = 3; i < 40; ++i) encoder.set(i, i);
  EXPECT_EQ(encoder.args()[0], first);
  EXPECT_EQ(*static_cast<const float*>(encoder.args()[2]), 3.5f);
  EXPECT_EQ(*static_cast<const int*>(encoder.args()[1]), 1);
  EXPECT_EQ(encoder.first_unbound(), -1);

  // Setting index 0 again replaces entry 0 only; equal values still get cells of their own.
  encoder.set(1, 0);
  // Rebinding gives slot 0 a new cell rather than overwriting the old one.
  EXPECT_NE(encoder.args()[0], first);
  EXPECT_NE(encoder.args()[0], encoder.args()[1]);
  EXPECT_EQ(*static_cast<const int*>(encoder.args()[0]), 1);
  // Replacing an entry does not grow the list.
  EXPECT_EQ(encoder.args().size(), 40u);
}

// `float3x3` and `float2x2` add no slot at all, not even null padding up to their index. A
// negative index throws `std::out_of_range` and leaves the list empty.
TEST(CudaEncoder, SmallMatricesBindNothingAndNegativeIndicesFail) {
  cuda::CommandEncoder encoder(nullptr, nullptr);
  encoder.set(float3x3(arma::fill::ones), 4);
  encoder.set(float2x2(arma::fill::ones), 1);
  EXPECT_TRUE(encoder.args().empty());
  EXPECT_EQ(encoder.kept_value_count(), 0u);

  try {
    encoder.set(1.0f, -1);
    FAIL();
  } catch (const std::out_of_range& e) {
    // The message is the one a checked vector access gives.
    EXPECT_STREQ(e.what(), "invalid vector subscript");
  }
  EXPECT_THROW(encoder.set(std::uint16_t{1}, -5), std::out_of_range);
  EXPECT_TRUE(encoder.args().empty());
}

// Holders standing in for device objects: the encoder only asks them for addresses.
class FakeBuffer final : public MemoryHolder {
 public:
  // Holds a device address. `get_pointer` returns the address of that stored value, since a kernel
  // slot holds a pointer to its argument, and returns null when the address is zero.
  explicit FakeBuffer(std::uint64_t device_address) : address_(device_address) {}
  std::size_t get_length() const override { return 64; }
  void* get_memory() override { return reinterpret_cast<void*>(address_); }
  const void* get_memory() const override { return reinterpret_cast<const void*>(address_); }
  void* get_pointer() override { return address_ != 0 ? &address_ : nullptr; }
  const void* get_pointer() const override { return address_ != 0 ? &address_ : nullptr; }
  // Always reports success without copying anything.
  Error get_bytes(void*, std::size_t) const override { return Error(make_error_code(0), ""); }

 private:
  std::uint64_t address_;
};

// Its memory is a zeroed 128-byte array, and the encoder is expected to pass that array's address.
class FakeTexture final : public TextureHolder {
 public:
  explicit FakeTexture(TextureDesc::Type type) : TextureHolder(make_desc(type)) {}
  void* get_memory() override { return &object_; }
  const void* get_memory() const override { return &object_; }
  Error get_bytes(void*, std::size_t) const override { return Error(make_error_code(0), ""); }
  Error copy_to_buffer(void*) const override { return Error(make_error_code(0), ""); }

 private:
  // A 4x4x1 description with 4 channels and the given type; the pixel format keeps its default.
  static TextureDesc make_desc(TextureDesc::Type type) {
    TextureDesc desc;
    desc.width = 4;
    desc.height = 4;
    desc.depth = 1;
    desc.channels = 4;
    desc.type = type;
    return desc;
  }
  std::uint8_t object_[128] = {};
};

TEST(CudaEncoder, BuffersPassTheirDevicePointerAndTexturesTheirObject) {
  cuda::CommandEncoder encoder(nullptr, nullptr);
  auto buffer = std::make_shared<FakeBuffer>(0x7000);
  std::shared_ptr<MemoryHolder> holder = buffer;
  encoder.set(holder, 1);
  ASSERT_EQ(encoder.args().size(), 2u);
  // A buffer's slot points at the holder's stored address, not at device memory, and its size is
  // that of a 64-bit pointer.
  EXPECT_EQ(encoder.args()[1], buffer->get_pointer());
  EXPECT_EQ(*static_cast<const std::uint64_t*>(encoder.args()[1]), 0x7000u);
  EXPECT_EQ(encoder.arg_sizes()[1], sizeof(std::uint64_t));
  // Holders are bound by reference, so no kept copies are made.
  EXPECT_EQ(encoder.kept_value_count(), 0u);

  // An empty holder grows the list and binds nothing; a buffer without memory binds null.
  encoder.set(std::shared_ptr<MemoryHolder>{}, 3);
  EXPECT_EQ(encoder.args().size(), 4u);
  EXPECT_EQ(encoder.args()[3], nullptr);
  // A zero address makes `get_pointer` return null, so slot 0 is null and counts as unbound.
  encoder.set(std::shared_ptr<MemoryHolder>(std::make_shared<FakeBuffer>(0)), 0);
  EXPECT_EQ(encoder.args()[0], nullptr);
  EXPECT_EQ(encoder.first_unbound(), 0);

  struct Case {
    TextureDesc::Type type;
    std::size_t size;
  };
  // The slot size depends on the texture's dimensionality, matching the view struct of that kind.
  const Case textures[] = {{TextureDesc::texture_1d, sizeof(nvcc::texture1d_view)},
                           {TextureDesc::texture_2d, sizeof(nvcc::texture2d_view)},
                           {TextureDesc::texture_3d, sizeof(nvcc::texture3d_view)}};
  for (const auto& c : textures) {
    auto texture = std::make_shared<FakeTexture>(c.type);
    // Each pass rebinds slot 2, replacing the previous texture.
    encoder.set(std::shared_ptr<TextureHolder>(texture), 2);
    EXPECT_EQ(encoder.args()[2], texture->get_memory());
    EXPECT_EQ(encoder.arg_sizes()[2], c.size);
  }
  // Unlike an empty buffer holder, an empty texture holder throws `std::invalid_argument`.
  EXPECT_THROW(encoder.set(std::shared_ptr<TextureHolder>{}, 2), std::invalid_argument);
}

// `memcpy` avoids unaligned reads, since record offsets such as 6 are not 4-byte aligned.
template <class T>
T read_at(const std::uint8_t* record, std::size_t offset) {
  T value;
  std::memcpy(&value, record + offset, sizeof(T));
  return value;
}

// Checks the packed record field by field. Type is at 0, then two flag bytes; the matrices start
// unaligned at 6 and 70; the gamma flag is at 134 with floats from 138; the log flag is at 162
// with floats from 166; the table fields run from 208 to 236.
TEST(CudaEncoder, StreamSpaceRecordIsPackedInto236Bytes) {
  StreamSpace space = StreamSpace::identity();
  space.type = VRTL_Camera;
  space.expandable = true;
  space.transform_func.is_identity = true;
  for (int i = 0; i < 16; ++i) {
    space.transform_func.cs_forward_matrix.memptr()[i] = 100.0f + static_cast<float>(i);
    space.transform_func.cs_inverse_matrix.memptr()[i] = 200.0f + static_cast<float>(i);
  }
  auto& gamma = space.transform_func.cs_params.gamma;
  gamma.enabled = true;
  gamma.base = 301;
  gamma.lin_side_break = 302;
  gamma.lin_side_coeff = 303;
  gamma.lin_side_offset = 304;
  gamma.lin_side_slope = 305;
  gamma.gamma_side_break = 306;
  auto& log = space.transform_func.cs_params.log;
  log.enabled = true;
  const float log_values[] = {401, 402, 403, 404, 405, 406, 407, 408, 409, 410};
  log.base = log_values[0];
  log.log_side_slope = log_values[1];
  log.log_side_offset = log_values[2];
  log.lin_side_slope = log_values[3];
  log.lin_side_offset = log_values[4];
  log.lin_side_break = log_values[5];
  log.log_side_break = log_values[6];
  log.linear_slope = log_values[7];
  log.linear_offset = log_values[8];
  log.log2_base = log_values[9];
  space.transform_lut.is_identity = true;
  // The fourth member of each table entry does not appear in the 236-byte record.
  space.transform_lut.forward = {true, 65, 4, nullptr};
  space.transform_lut.inverse = {false, 33, 3, nullptr};

  cuda::CommandEncoder encoder(nullptr, nullptr);
  encoder.set(space, 0);
  ASSERT_EQ(encoder.arg_sizes().at(0), 236u);
  const auto* r = static_cast<const std::uint8_t*>(encoder.args()[0]);

  // The type is stored as a 32-bit int; camera is expected as 30, and pass as -1 further down.
  EXPECT_EQ(read_at<std::int32_t>(r, 0), 30);
  EXPECT_EQ(r[4], 1);
  // Bytes 4 and 5 are `expandable` and the transform's `is_identity`.
  EXPECT_EQ(r[5], 1);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(read_at<float>(r, 6 + 4 * i), 100.0f + static_cast<float>(i));
    EXPECT_EQ(read_at<float>(r, 70 + 4 * i), 200.0f + static_cast<float>(i));
  }
  EXPECT_EQ(r[134], 1);
  // The gamma flag byte is followed by three unused bytes, so its six floats start at 138.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(read_at<float>(r, 138 + 4 * i), 301.0f + static_cast<float>(i));
  EXPECT_EQ(r[162], 1);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(read_at<float>(r, 166 + 4 * i), log_values[i]);
  // Bytes 209 to 211 after the table's `is_identity` byte must be zero.
  EXPECT_EQ(r[208], 1);
  EXPECT_EQ(r[209], 0);
  EXPECT_EQ(r[210], 0);
  EXPECT_EQ(r[211], 0);
  // The forward table's flag is at 212, then its two 32-bit counts, 65 and 4.
  EXPECT_EQ(r[212], 1);
  EXPECT_EQ(read_at<std::uint32_t>(r, 216), 65u);
  EXPECT_EQ(read_at<std::uint32_t>(r, 220), 4u);
  // The inverse table is disabled; its flag byte reads 0 and its counts 33 and 3 follow.
  EXPECT_EQ(r[224], 0);
  EXPECT_EQ(read_at<std::uint32_t>(r, 228), 33u);
  EXPECT_EQ(read_at<std::uint32_t>(r, 232), 3u);

  // Flags cleared and the pass type.
  StreamSpace pass = StreamSpace::identity();
  pass.type = VRTL_Pass;
  // `pack_stream_space` builds the same record without an encoder; an identity space leaves all
  // three flags at 0.
  const auto record = cuda::pack_stream_space(pass);
  EXPECT_EQ(read_at<std::int32_t>(record.data(), 0), -1);
  EXPECT_EQ(record[4], 0);
  EXPECT_EQ(record[134], 0);
  EXPECT_EQ(record[162], 0);
}

}  // namespace
