// The vignette-centre overlay on an instance of the all variant: the pen moves the centre in
// normalised project coordinates; it stays passive for a host handle or a hidden or disabled centre.

#include "ContextFixture.h"

#include <cmath>
#include <utility>
#include <vector>

namespace context_test {
namespace {

constexpr const char* pen_down = kOfxInteractActionPenDown;
constexpr const char* pen_motion = kOfxInteractActionPenMotion;
constexpr const char* pen_up = kOfxInteractActionPenUp;

// The wrapped results are dereferenced directly; the callers use these helpers only on the all
// variant, which defines both parameters.
std::pair<double, double> centre(const Instance& instance) { return *instance.getDouble2D("vignettePosition"); }
bool dragging(const Instance& instance) { return *instance.getBool("vignettePositionInteraction"); }

// Traced mapping: centre = 2·(pen/size − 0.5) on each axis, with no flip. On 1920x1080, pen
// 480,270 gives 2·(0.25−0.5) = −0.5 on both axes, 1920,1080 gives 1,1 and 0,0 gives −1,−1. The
// whole run is repeated with the host announcing the plug-in's writes after the action and then
// from inside each write.
TEST(PluginOverlay, PenMovesTheCentreOnAProject) {
  for (const bool inside : {false, true}) {
    SCOPED_TRACE(inside ? "announced inside" : "announced after");
    HostOptions options;
    options.announceWritesInside = inside;
    auto instance = make("all", options);
    ASSERT_NE(instance, nullptr);
    instance->setProjectSize(1920, 1080);
    ASSERT_EQ(instance->overlayCreate(), kOfxStatOK);
    // Each step holds a pen event and the centre and drag flag expected immediately after it.
    const struct {
      const char* action;
      double x, y;
      std::pair<double, double> centre;
      bool dragging;
    } steps[] = {
        {pen_down, 480, 270, {-0.5, -0.5}, true},
        {pen_motion, 1920, 1080, {1, 1}, true},
        {pen_motion, 960, 540, {0, 0}, true},
        {pen_motion, 0, 0, {-1, -1}, true},
        {pen_up, 1500, 900, {-1, -1}, false},  // pen up writes the last centre of the drag
        {pen_motion, 960, 540, {-1, -1}, false},  // no drag: nothing moves
    };
    for (const auto& s : steps) {
      SCOPED_TRACE(testing::Message() << s.action << " " << s.x << "," << s.y);
      // EXPECT rather than ASSERT, so that one wrong step still lets the later steps report.
      EXPECT_EQ(instance->overlayPen(s.action, s.x, s.y), kOfxStatOK);
      EXPECT_EQ(centre(*instance), s.centre);
      EXPECT_EQ(dragging(*instance), s.dragging);
    }
    // A render during a drag sees it in progress.
    ASSERT_EQ(instance->overlayPen(pen_down, 960, 540), kOfxStatOK);
    // The new pen down at 960,540 gives 0.5 of each side, so the assembled state must show the
    // drag in progress at centre 0,0.
    const json v = assembled(*instance)["state"]["vignette_options"]["position"];
    EXPECT_TRUE(v["in_progress"].get<bool>());
    EXPECT_EQ(v["coord"]["value0"].get<double>(), 0.0);  // cereal names array elements
    EXPECT_EQ(v["coord"]["value1"].get<double>(), 0.0);
  }
}

// Pen down at 1440,810 puts the centre at 0.5,0.5. Losing focus must end the drag and ask for at
// least one redraw, so a later motion to 0,0, which would give −1,−1, leaves the centre where it
// was.
TEST(PluginOverlay, FocusLossEndsADrag) {
  auto instance = make("all");
  ASSERT_NE(instance, nullptr);
  instance->setProjectSize(1920, 1080);
  ASSERT_EQ(instance->overlayCreate(), kOfxStatOK);
  ASSERT_EQ(instance->overlayPen(pen_down, 1440, 810), kOfxStatOK);
  const int redraws = instance->overlayRedraws();
  ASSERT_EQ(instance->overlayAction(kOfxInteractActionLoseFocus), kOfxStatOK);
  EXPECT_FALSE(dragging(*instance));
  EXPECT_GT(instance->overlayRedraws(), redraws);
  ASSERT_EQ(instance->overlayPen(pen_motion, 0, 0), kOfxStatOK);
  EXPECT_EQ(centre(*instance), (std::pair<double, double>{0.5, 0.5}));
}

TEST(PluginOverlay, PassiveForAHostHandleOrAHiddenOrDisabledCentre) {
  HostOptions with_handle;
  with_handle.hostOverlayHandle = true;
  auto handled = make("all", with_handle);
  ASSERT_NE(handled, nullptr);
  // The option reaches the descriptor: a variant made with the same options sets the host-handle
  // property to 1 on vignettePosition.
  EXPECT_EQ(variant("all", with_handle)->parameterProperties("vignettePosition")->getInt(
                kOfxParamPropUseHostOverlayHandle),
            1);

  auto hidden = make("all");
  auto disabled = make("all");
  ASSERT_NE(hidden, nullptr);
  ASSERT_NE(disabled, nullptr);
  // Secret and enabled are changed on the created instance, so the overlay must read them when the
  // pen arrives, not only at creation.
  ASSERT_TRUE(hidden->setParamIntProperty("vignettePosition", kOfxParamPropSecret, 1));
  ASSERT_TRUE(disabled->setParamIntProperty("vignettePosition", kOfxParamPropEnabled, 0));

  for (Instance* instance : {handled.get(), hidden.get(), disabled.get()}) {
    instance->setProjectSize(1920, 1080);
    ASSERT_EQ(instance->overlayCreate(), kOfxStatOK);
    for (const char* action : {pen_down, pen_motion, pen_up}) {
      // Each pen action must be answered with kOfxStatReplyDefault, leaving it to the host. Had
      // the overlay reacted, 480,270 would have moved the centre to −0.5,−0.5 instead of leaving
      // the default 0,0.
      EXPECT_EQ(instance->overlayPen(action, 480, 270), kOfxStatReplyDefault) << action;
    }
    EXPECT_EQ(centre(*instance), (std::pair<double, double>{0, 0}));
    EXPECT_FALSE(dragging(*instance));
  }
}

// A centre the user chose before the pen came, so that a write of any other value shows.
const std::pair<double, double> chosen{0.25, -0.5};

TEST(PluginOverlay, ProjectWithoutASizeMovesNothing) {
  // A zero width, a zero height and a NaN width are each unusable as divisors. The pen events must
  // still return OK while the centre stays at the chosen value.
  for (const auto& [w, h] : {std::pair{0.0, 1080.0}, std::pair{1920.0, 0.0}, std::pair{double(NAN), 1080.0}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    auto instance = make("all");
    ASSERT_NE(instance, nullptr);
    instance->setProjectSize(w, h);
    ASSERT_EQ(instance->overlayCreate(), kOfxStatOK);
    ASSERT_TRUE(instance->setDouble2D("vignettePosition", chosen.first, chosen.second));
    EXPECT_EQ(instance->overlayPen(pen_down, 480, 270), kOfxStatOK);
    EXPECT_EQ(instance->overlayPen(pen_up, 480, 270), kOfxStatOK);
    EXPECT_EQ(centre(*instance), chosen);
  }
}

// Pen up writes a centre only when a drag it ends actually moved it. Each row sets the chosen
// centre just before the final pen up: with no drag at all, after focus loss has already ended the
// drag, and after an earlier pen up has ended it. The chosen value must survive in every case.
TEST(PluginOverlay, PenUpWritesOnlyACentreItsDragMoved) {
  const struct {
    const char* what;
    std::vector<const char*> actions;  // null: the user sets the chosen centre
  } rows[] = {
      {"pen up alone", {nullptr, pen_up}},
      {"pen up after a drag that focus loss ended", {pen_down, kOfxInteractActionLoseFocus, nullptr, pen_up}},
      {"a second pen up", {pen_down, pen_up, nullptr, pen_up}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto instance = make("all");
    ASSERT_NE(instance, nullptr);
    instance->setProjectSize(1920, 1080);
    ASSERT_EQ(instance->overlayCreate(), kOfxStatOK);
    for (const char* action : row.actions) {
      // A null entry stands for the user's own write of the chosen centre between pen events.
      if (action == nullptr) {
        ASSERT_TRUE(instance->setDouble2D("vignettePosition", chosen.first, chosen.second));
      } else {
        EXPECT_EQ(instance->overlayPen(action, 480, 270), kOfxStatOK) << action;
      }
    }
    EXPECT_EQ(centre(*instance), chosen);
    EXPECT_FALSE(dragging(*instance));
  }
}

// Every drag of pen positions and project sizes a host might send: the centre is never stored
// non-finite or far off, and only an ordinary pen on an ordinary project moves it.
TEST(PluginOverlay, HostilePenInputsNeverStoreAFarOffCentre) {
  // Seven sizes times seven by seven positions give 343 drags on one instance, each starting from
  // the chosen centre. The motion swaps x and y, so a finite pen down is also paired with a
  // hostile motion.
  const double inf = INFINITY, nan = NAN;
  const double positions[] = {480, nan, inf, -inf, 1e300, -1e300, 1e6};  // 1e6: 520 frames away
  const std::pair<double, double> sizes[] = {{1920, 1080}, {-1920, -1080}, {-1920, 1080}, {inf, 1080},
                                             {nan, nan},   {1e-300, 1e-300}, {0, 0}};
  auto instance = make("all");
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(instance->overlayCreate(), kOfxStatOK);
  int far_or_not_finite = 0;
  for (const auto& [w, h] : sizes) {
    instance->setProjectSize(w, h);
    for (const double x : positions) {
      for (const double y : positions) {
        SCOPED_TRACE(testing::Message() << "project " << w << "x" << h << ", pen " << x << "," << y);
        ASSERT_TRUE(instance->setDouble2D("vignettePosition", chosen.first, chosen.second));
        EXPECT_EQ(instance->overlayPen(pen_down, x, y), kOfxStatOK);
        EXPECT_EQ(instance->overlayPen(pen_motion, y, x), kOfxStatOK);
        EXPECT_EQ(instance->overlayPen(pen_up, x, y), kOfxStatOK);
        const auto [cx, cy] = centre(*instance);
        // NaN fails both comparisons, so a non-finite centre is counted as well as any centre
        // beyond ±10.
        far_or_not_finite += !(std::fabs(cx) <= 10 && std::fabs(cy) <= 10);
        // Only the 1920x1080 project, the single size row with that width, combined with pen
        // 480,480 moves the centre. Down, the swapped motion and up all land on 480,480, giving
        // 2·(0.25−0.5) = −0.5 and 2·(480/1080−0.5) ≈ −0.111. Every other case must keep the chosen
        // centre.
        const bool ordinary = w == 1920 && x == 480 && y == 480;
        const std::pair<double, double> moved{2 * (480.0 / 1920 - 0.5), 2 * (480.0 / 1080 - 0.5)};
        EXPECT_EQ(centre(*instance), ordinary ? moved : chosen);
      }
    }
  }
  EXPECT_EQ(far_or_not_finite, 0);
}

TEST(PluginOverlay, NoOverlayWithoutTheVignette) {
  // The blur variant must refuse to create an overlay, while the all variant used above creates
  // one.
  auto instance = make("blur");
  ASSERT_NE(instance, nullptr);
  EXPECT_NE(instance->overlayCreate(), kOfxStatOK);
}

}  // namespace
}  // namespace context_test
