// The filter runner on the OpenCL device: which texture every item reads and writes, when scratch
// textures are made, and when the closing copy runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KernelTestSupport.h"
#include "vorantel/framework/Filter.h"
#include "vorantel/gpu/PassKernel.h"

namespace vorantel {
namespace {

using namespace kernels_test;

// One entry per run of a RecordingKernel. kernel holds the running object's address, so tests
// compare it with shared_ptr::get() to tell items apart, and source and destination are the exact
// textures that item was given.
struct Call {
  const void* kernel;
  std::shared_ptr<TextureHolder> source;
  std::shared_ptr<TextureHolder> destination;
};

// A pass kernel that records every run in a shared log; its output is a copy of its input.
class RecordingKernel : public PassKernel {
 public:
  // Keeps a reference to the fixture's log, so every kernel made by kernel() appends to the same
  // vector, in run order; the log must outlive the kernel.
  RecordingKernel(std::vector<Call>& log) : PassKernel(Queue::get(), nullptr, nullptr), log_(log) {}
  using Kernel::process;
  void process(const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination) override {
    // The entry is pushed before the pass runs, so a run appears in the log even if the copy
    // itself throws.
    log_.push_back({this, source, destination});
    PassKernel::process(source, destination);
  }

 private:
  // A reference member, so the log is shared rather than copied, and RecordingKernel cannot be
  // copy-assigned.
  std::vector<Call>& log_;
};

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp skips the test body too, so no test in this fixture touches textures
    // without a device.
    if (Queue::get() == nullptr) GTEST_SKIP() << "no OpenCL device";
    // The third argument is the random seed, so the image is the same on every run.
    source_image = random_image(9, 7, 31);
    source = upload(source_image);
    // The destination matches the source's 9x7 size, so copies can be compared texel for texel
    // with expect_equal.
    destination = blank(9, 7);
  }

  // Passing false gives the filter a null destination, which ItemsWithoutADestinationThrow relies
  // on. The name "Test" is what appears in the scratch texture labels, as in "Filter[Test] ping
  // texture".
  std::shared_ptr<vorantel::Filter> filter(bool with_destination = true) {
    auto f = std::make_shared<vorantel::Filter>(Queue::get(), source, with_destination ? destination : nullptr, false, "");
    f->name = "Test";
    return f;
  }

  // Each call makes a distinct kernel, so adding the same pointer twice (as in
  // SwitchingItemsAndSubFilters) is the only way two items share one.
  std::shared_ptr<RecordingKernel> kernel() { return std::make_shared<RecordingKernel>(log); }

  Image source_image;
  std::shared_ptr<TextureHolder> source;
  std::shared_ptr<TextureHolder> destination;
  std::vector<Call> log;
};

// A filter with no items still copies its source to its destination.
TEST_F(FilterTest, EmptyFilterCopiesOnceOrDoesNothing) {
  filter()->process();
  expect_equal(download(destination), source_image, "copy");

  // Source and destination the same texture, or no source: nothing happens.
  auto same = std::make_shared<vorantel::Filter>(Queue::get(), source, source, false, "");
  same->process();
  expect_equal(download(source), source_image, "same texture");
  const auto untouched = blank(9, 7);
  // blank fills every channel with -7, so finding -7 afterwards proves that nothing wrote to the
  // destination when the source was null.
  vorantel::Filter(Queue::get(), nullptr, untouched, false, "").process();
  expect_equal(download(untouched), Image(9, 7, {-7, -7, -7, -7}), "null source");
}

// Disabled items never run, yet with cache_textures set the filter keeps a ping texture after the
// run; the destination still receives the source through the closing copy.
TEST_F(FilterTest, AllDisabledMakesThePingTextureAndCopies) {
  auto f = filter();
  f->cache_textures = true;
  f->add(kernel(), false, false);
  f->add(kernel(), false, false);
  f->process();
  EXPECT_TRUE(log.empty());
  ASSERT_TRUE(f->get_ping());
  EXPECT_EQ(f->get_ping()->get_desc().label, "Filter[Test] ping texture");
  EXPECT_EQ(f->get_ping()->get_desc().mem_flags, 8u);
  EXPECT_FALSE(f->get_pong());
  expect_equal(download(destination), source_image, "closing copy");
}

// Trace with two enabled items: a reads the source and writes ping; b reads ping and writes the
// destination itself, so no pong is made and no closing copy is needed.
TEST_F(FilterTest, LastItemWritesTheDestinationDirectly) {
  auto f = filter();
  f->cache_textures = true;
  auto a = kernel(), b = kernel();
  f->add(a, true, false);
  f->add(b, true, false);
  f->process();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].source, source);
  EXPECT_EQ(log[0].destination, f->get_ping());
  EXPECT_EQ(log[1].source, f->get_ping());
  EXPECT_EQ(log[1].destination, destination);
  EXPECT_FALSE(f->get_pong());
  expect_equal(download(destination), source_image);
}

// With a disabled first item, b writes ping and c, the last item to run, writes pong instead of
// the destination; the destination is then filled from pong by the closing copy.
TEST_F(FilterTest, ADisabledItemSendsTheResultThroughTheClosingCopy) {
  auto f = filter();
  f->cache_textures = true;
  auto a = kernel(), b = kernel(), c = kernel();
  f->add(a, false, false);
  f->add(b, true, false);
  f->add(c, true, false);
  f->process();
  ASSERT_EQ(log.size(), 2u);
  // Only b and c appear in the log, and b first, confirming that the disabled item a never ran.
  EXPECT_EQ(log[0].kernel, b.get());
  EXPECT_EQ(log[0].destination, f->get_ping());
  ASSERT_TRUE(f->get_pong());
  EXPECT_EQ(log[1].destination, f->get_pong());
  EXPECT_EQ(f->get_pong()->get_desc().label, "Filter[Test] pong texture");
  expect_equal(download(destination), source_image);
}

// The destination is twice the source's size, 18x14, so each item works at 9x7 and only the
// closing copy resamples, which is why the result is compared with pass() at 18x14.
TEST_F(FilterTest, ALargerDestinationWorksAtTheSourceSize) {
  destination = blank(18, 14);
  auto f = filter();
  f->cache_textures = true;
  f->add(kernel(), true, false);
  f->add(kernel(), true, false);
  f->process();
  ASSERT_EQ(log.size(), 2u);
  for (const auto& call : log) {
    EXPECT_EQ(call.destination->get_width(), 9u);
    EXPECT_EQ(call.destination->get_height(), 7u);
  }
  expect_near(download(destination), pass(source_image, 18, 14), 1e-5f, 0.0f, "resampled closing copy");
}

// cache_textures is left unset here, so the absent ping shows only that none survives the run. In
// place, each item reads the previous one's output from the destination itself.
TEST_F(FilterTest, InPlaceEveryItemWritesTheDestination) {
  auto f = filter();
  for (int i = 0; i < 3; ++i) f->add(kernel(), true, false);
  f->process(true);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].source, source);
  for (const auto& call : log) EXPECT_EQ(call.destination, destination);
  EXPECT_EQ(log[1].source, destination);
  EXPECT_EQ(log[2].source, destination);
  EXPECT_FALSE(f->get_ping());
  expect_equal(download(destination), source_image);

  // No item ran: the source is copied in.
  const auto other = blank(9, 7);
  auto off = filter();
  off->add(kernel(), false, false);
  // This overload takes explicit textures: other, not the filter's own destination, receives the
  // source, because no item ran.
  off->process(source, other, true);
  expect_equal(download(other), source_image, "in place, all off");
}

// One item is enabled and one disabled. Without cache_textures, neither ping nor pong is still
// held after process() returns.
TEST_F(FilterTest, ScratchTexturesLiveForOneRunUnlessCached) {
  auto f = filter();
  f->add(kernel(), true, false);
  f->add(kernel(), false, false);
  f->process();
  EXPECT_FALSE(f->get_ping());
  EXPECT_FALSE(f->get_pong());

  f->cache_textures = true;
  f->process();
  const auto ping = f->get_ping();
  ASSERT_TRUE(ping);
  f->process();
  // The third run gets back the very object from the second run, not merely an equal description.
  EXPECT_EQ(f->get_ping(), ping) << "a cached ping texture of the same description is reused";
}

TEST_F(FilterTest, SwitchingItemsAndSubFilters) {
  auto f = filter();
  auto a = kernel();
  f->add(a, true, false);
  f->add(a, true, false);
  // a sits in both items, but only the first is switched off; set_enabled returns true when it
  // finds the kernel.
  EXPECT_TRUE(f->set_enabled(a, false));
  EXPECT_FALSE(f->get_items()[0]->enabled);
  EXPECT_TRUE(f->get_items()[1]->enabled);
  // A kernel that is not in the filter, or a null one, leaves everything unchanged and returns
  // false.
  EXPECT_FALSE(f->set_enabled(kernel(), true));
  EXPECT_FALSE(f->set_enabled(nullptr, true));

  // A sub-filter receives its item's in-place flag.
  auto outer = filter();
  // The inner filter has neither source nor destination of its own; the outer filter supplies them
  // when it runs it as an item.
  auto inner = std::make_shared<vorantel::Filter>(Queue::get(), nullptr, nullptr, false, "");
  inner->add(kernel(), true, false);
  outer->add(inner, true, true);
  log.clear();
  outer->process();
  ASSERT_EQ(log.size(), 1u);
  // The sub-filter's only kernel wrote straight into the outer destination, so no scratch texture
  // came between them.
  EXPECT_EQ(log[0].destination, destination) << "the in-place sub-filter writes its own destination";
  expect_equal(download(destination), source_image);

  EXPECT_EQ(filter()->get_name(), "Test");
  // Without an assigned name, get_name() still returns a non-empty string, as FilterName checks
  // below.
  EXPECT_FALSE(vorantel::Filter(Queue::get(), nullptr, nullptr, false, "").get_name().empty());
}

// A chain without a name is reported by its own class, not by the base class.
class UnnamedChain : public vorantel::Filter {
 public:
  // A null queue is enough here, because only get_name() is called; the plain TEST below therefore
  // runs without an OpenCL device.
  UnnamedChain() : Filter(nullptr, nullptr, nullptr, false, "") {}
};

TEST(FilterName, AnUnnamedFilterIsNamedAfterItsSubclass) {
  // The expected name spells out the namespaces, including the anonymous one the class sits in,
  // rather than the base class vorantel::Filter.
  EXPECT_EQ(UnnamedChain().get_name(), "vorantel::(anonymous namespace)::UnnamedChain");
  EXPECT_EQ(vorantel::Filter(nullptr, nullptr, nullptr, false, "").get_name(), "vorantel::Filter");
}

// An enabled item with no destination to write makes process() throw std::runtime_error.
TEST_F(FilterTest, ItemsWithoutADestinationThrow) {
  auto f = filter(false);
  f->add(kernel(), true, false);
  EXPECT_THROW(f->process(), std::runtime_error);
}

}  // namespace
}  // namespace vorantel
