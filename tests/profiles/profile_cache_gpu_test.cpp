#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "ImageHeaders.h"
#include "LutFixtures.h"
#include "PoclQueue.h"
#include "Support.h"
#include "vorantel/gpu/CLutTransform.h"
#include "vorantel/gpu/FalseColorLegends.h"
#include "vorantel/gpu/OverlayKernel.h"
#include "vorantel/gpu/StreamTransformLutCache.h"
#include "vorantel/gpu/Texture.h"
#include "vorantel/gpu/kernels/types.h"
#include "vorantel/opencl/OpenCLApi.h"
#include "vorantel/platform/camera/CameraProfileCache.h"
#include "vorantel/platform/film/FilmProfileCache.h"

namespace {

// Retains less releases of command queues, by queue address (the test's own releases included).
// This program defines and exports the two calls, so the back end's calls land here before
// reaching the OpenCL loader; the driver's own references, such as an image's last event keeping
// its queue, do not pass through them.
std::mutex held_mutex;
std::map<cl_command_queue, int> held;

template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int held_references(cl_command_queue queue) {
  std::lock_guard lock(held_mutex);
  return held[queue];
}

}  // namespace

extern "C" {

CL_API_ENTRY cl_int CL_API_CALL clRetainCommandQueue(cl_command_queue queue) {
  static const auto real = next<decltype(&clRetainCommandQueue)>("clRetainCommandQueue");
  {
    std::lock_guard lock(held_mutex);
    ++held[queue];
  }
  return real(queue);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseCommandQueue(cl_command_queue queue) {
  static const auto real = next<decltype(&clReleaseCommandQueue)>("clReleaseCommandQueue");
  {
    std::lock_guard lock(held_mutex);
    --held[queue];
  }
  return real(queue);
}

}  // extern "C"

namespace {

namespace fs = std::filesystem;
using lut_fixtures::base64;
using lut_fixtures::film_packet;
using lut_fixtures::packet_text;
using lut_fixtures::uniform_png;
using lut_fixtures::write_file;
using profiles_test::LogCapture;
using Rgb = std::array<float, 3>;

// 8-bit 255 decodes to 255/256.
constexpr float full = 255.0f / 256.0f;
const Rgb red{full, 0, 0}, green{0, full, 0}, blue{0, 0, full};

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A new in-order queue on the context of a queue, or on a context of its own on the same device,
// as a host may hand over; released with the object.
struct FreshQueue {
  FreshQueue(const void* like, bool own_context) {
    const auto model = static_cast<cl_command_queue>(const_cast<void*>(like));
    cl_device_id device = nullptr;
    clGetCommandQueueInfo(model, CL_QUEUE_DEVICE, sizeof(device), &device, nullptr);
    cl_int status = CL_SUCCESS;
    if (own_context) {
      context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
    } else {
      clGetCommandQueueInfo(model, CL_QUEUE_CONTEXT, sizeof(context), &context, nullptr);
      clRetainContext(context);
    }
    queue = clCreateCommandQueue(context, device, 0, &status);
  }
  ~FreshQueue() {
    clReleaseCommandQueue(queue);
    clReleaseContext(context);
  }
  FreshQueue(const FreshQueue&) = delete;
  FreshQueue& operator=(const FreshQueue&) = delete;

  cl_context context = nullptr;
  cl_command_queue queue = nullptr;
};

class ProfileCaches : public gpu_test::PoclQueue {
 protected:
  void SetUp() override {
    PoclQueue::SetUp();
    if (IsSkipped()) return;
    write_file(film_path(), packet_text(film_packet(3)));
  }

  std::string film_path() const { return dir / "LUTs/film/night.mlut"; }
  std::string camera_path() const { return dir / "LUTs/camera/cam.clut"; }
  std::string cache_dir() const { return dir / "cache"; }

  // Rewrites a LUT file so that its side cache no longer matches.
  void rewrite(const std::string& path, const lut_fixtures::Packet& packet) const {
    write_file(path, packet_text(packet));
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(++touches));
  }

  // A 3D LUT of `size` points a side (4 from an 8x8 item) whose every entry is the colour.
  void expect_uniform_lut(const std::shared_ptr<vorantel::CLutTransform>& lut, const Rgb& colour, std::size_t size = 4) {
    ASSERT_NE(lut, nullptr);
    const auto& texture = lut->get_texture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(lut->get_lut_type(), vorantel::CLut::lut_3d);
    EXPECT_EQ(texture->get_width(), size);
    EXPECT_EQ(texture->get_height(), size);
    EXPECT_EQ(texture->get_depth(), size);
    const std::vector<float> texels = download(*texture);
    int wrong = 0;
    for (std::size_t i = 0; i < texels.size(); i += 4) {
      for (int c = 0; c < 3; ++c) wrong += std::abs(texels[i + c] - colour[c]) > 1e-5f;
    }
    EXPECT_EQ(wrong, 0);
  }

  vorantel::StreamSpace space;
  profiles_test::TempDir dir;
  mutable int touches = 0;
};

TEST_F(ProfileCaches, FilmProfileHoldsOneLutPerItem) {
  vorantel::FilmProfileCache cache;
  LogCapture log;
  const auto profile = cache.get(queue, film_path(), cache_dir(), space, 2);
  ASSERT_NE(profile, nullptr);
  expect_uniform_lut(profile->get_lut(0), red);
  expect_uniform_lut(profile->get_lut(1), green);
  expect_uniform_lut(profile->get_lut(2), blue);
  EXPECT_EQ(profile->get_lut(3), nullptr);
  EXPECT_EQ(profile->get_type(), 2);
  EXPECT_NE(log.text().find("INFO:  **********  Film Profile Cache load: film-1: " + film_path() + " from cache dir: " +
                            cache_dir() + "\n"),
            std::string::npos);

  EXPECT_EQ(cache.get(queue, film_path(), cache_dir(), space, 2), profile);
  EXPECT_EQ(count_of(log.text(), "Film Profile Cache load"), 1u);
}

// 64- and 81-point LUTs (c = 8 and 9, items of 512 and 729 pixels a side) and the largest level the
// loader takes (c = 11: 1331 pixels, a 121-point LUT) load whole.
TEST_F(ProfileCaches, LutsUpToTheLargestLevelLoad) {
  for (const std::size_t level : {8u, 9u, 11u}) {
    SCOPED_TRACE(level);
    lut_fixtures::Packet packet = film_packet(1);
    packet.items[0] = base64(uniform_png({0, 0, 255}, static_cast<int>(level * level * level)));
    rewrite(film_path(), packet);
    vorantel::FilmProfileCache cache;
    const auto profile = cache.get(queue, film_path(), cache_dir(), space, 2);
    ASSERT_NE(profile, nullptr);
    expect_uniform_lut(profile->get_lut(0), red, level * level);
  }
}

TEST_F(ProfileCaches, EveryRequestHasItsOwnEntry) {
  vorantel::FilmProfileCache cache;
  const auto first = cache.get(queue, film_path(), cache_dir(), space, 2);
  ASSERT_NE(first, nullptr);

  // Every queue of the context shares the profile; a queue of another context gets its own.
  const FreshQueue sibling(queue, false), elsewhere(queue, true);
  EXPECT_EQ(cache.get(sibling.queue, film_path(), cache_dir(), space, 2), first);
  const auto on_other_context = cache.get(elsewhere.queue, film_path(), cache_dir(), space, 2);
  vorantel::StreamSpace other_id = space;
  other_id.id = "other";
  vorantel::StreamSpace camera_type = space;
  camera_type.type = VRTL_Camera;
  const auto with_other_id = cache.get(queue, film_path(), cache_dir(), other_id, 2);
  const auto with_other_type = cache.get(queue, film_path(), cache_dir(), camera_type, 2);
  for (const auto& profile : {on_other_context, with_other_id, with_other_type}) {
    ASSERT_NE(profile, nullptr);
    EXPECT_NE(profile, first);
  }
  EXPECT_NE(with_other_id, with_other_type);
  EXPECT_EQ(cache.get(queue, film_path(), cache_dir(), space, 2), first);
  EXPECT_EQ(cache.get(elsewhere.queue, film_path(), cache_dir(), space, 2), on_other_context);

  // 3000002 + 0 x 100000 and 2 + 30 x 100000 sum to one key: still two profiles.
  vorantel::StreamSpace colour_space = space;
  colour_space.type = VRTL_ColorSpace;
  const auto high_type = cache.get(queue, film_path(), cache_dir(), colour_space, 3000002);
  const auto camera = cache.get(queue, film_path(), cache_dir(), camera_type, 2);
  ASSERT_NE(high_type, nullptr);
  ASSERT_NE(camera, nullptr);
  EXPECT_NE(high_type, camera);
  EXPECT_EQ(high_type->get_type(), 3000002);
  EXPECT_EQ(camera->get_type(), 2);
  EXPECT_EQ(camera->get_options().type, VRTL_Camera);
}

TEST_F(ProfileCaches, FailedFilmLoadsAreLoggedAndRetried) {
  lut_fixtures::Packet undecodable = film_packet(3);
  undecodable.items[1] = base64({'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  lut_fixtures::Packet no_items = film_packet(0);
  lut_fixtures::Packet not_a_cube = film_packet(1);
  not_a_cube.items[0] = base64(uniform_png({0, 0, 255}, 10));
  // An 8x8 PNG announcing 1728 x 1728 (12^3), one level above the largest: refused by its header, so
  // the decoder, which would fail on it, is never reached.
  lut_fixtures::Packet above_largest = film_packet(1);
  above_largest.items[0] = base64(image_test::png_declaring(uniform_png({0, 0, 255}), 1728, 1728));
  lut_fixtures::Packet huge = film_packet(1);
  // An 8x8 PNG whose header announces 4913 x 4913 (17^3): refused before decoding.
  const lut_fixtures::Bytes announced = image_test::png_declaring(uniform_png({0, 0, 255}), 4913, 4913);
  huge.items[0] = base64(announced);
  // Headers alone, so a decoder reached would fail on them: the shape is checked first.
  lut_fixtures::Packet jpeg_cube = film_packet(1);
  jpeg_cube.items[0] = base64(image_test::jpeg_header(4913, 4913));
  lut_fixtures::Packet tiff_plane = film_packet(1);
  tiff_plane.items[0] = base64(image_test::tiff_directory({{256, 30000}, {257, 30000}}));
  // Headers that a careless reader takes for LUT shapes: 64x64 behind the stuffed zero, 729x729 for
  // the width out of line.
  lut_fixtures::Packet jpeg_stuffed = film_packet(1);
  jpeg_stuffed.items[0] = base64(image_test::jpeg_behind_stuffed_zero(65500, 16000, 64, 64));
  lut_fixtures::Packet tiff_long8 = film_packet(1);
  tiff_long8.items[0] = base64(image_test::tiff_with_width_out_of_line(1000000, 729));
  struct Case {
    const char* name;
    lut_fixtures::Packet packet;
    std::string message;
  };
  const Case cases[] = {
      {"undecodable item", undecodable, "Film Profile Cache error: "},
      {"no items", no_items, "Film Profile Cache error: Vorantel error: mlut xmp file " + film_path() + " holds no LUT item"},
      {"not a cube", not_a_cube, "Film Profile Cache error: Vorantel error: LUT image of 10x10 pixels is not a square 3D LUT"},
      {"level above the largest", above_largest,
       "Film Profile Cache error: Vorantel error: LUT image of 1728x1728 pixels is not a square 3D LUT of c^3 x c^3 "
       "pixels, 2 <= c <= 11"},
      {"too large", huge, "Film Profile Cache error: Vorantel error: LUT image of 4913x4913 pixels is not a square 3D LUT"},
      {"JPEG too large", jpeg_cube, "Film Profile Cache error: Vorantel error: LUT image of 4913x4913 pixels is not a square 3D LUT"},
      {"TIFF too large", tiff_plane,
       "Film Profile Cache error: Vorantel error: LUT image of 30000x30000 pixels is not a square 3D LUT"},
      {"JPEG behind a stuffed zero", jpeg_stuffed,
       "Film Profile Cache error: Vorantel error: LUT image of 65500x16000 pixels is not a square 3D LUT"},
      {"TIFF width out of line", tiff_long8,
       "Film Profile Cache error: Vorantel error: LUT image of 1000000x729 pixels is not a square 3D LUT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vorantel::FilmProfileCache cache;
    rewrite(film_path(), c.packet);
    LogCapture log;
    EXPECT_EQ(cache.get(queue, film_path(), cache_dir(), space, 2), nullptr);
    EXPECT_NE(log.text().find("ERROR :  **********  " + c.message), std::string::npos) << log.text();
    rewrite(film_path(), film_packet(3));
    const auto retried = cache.get(queue, film_path(), cache_dir(), space, 2);
    ASSERT_NE(retried, nullptr);
    expect_uniform_lut(retried->get_lut(1), green);
  }

  vorantel::FilmProfileCache cache;
  LogCapture log;
  EXPECT_EQ(cache.get(queue, "", cache_dir(), space, 2), nullptr);
  EXPECT_EQ(log.text(), "");
  const std::string missing = dir / "LUTs/film/missing.mlut";
  EXPECT_EQ(cache.get(queue, missing, cache_dir(), space, 2), nullptr);
  EXPECT_NE(log.text().find(" **********  Film Profile Cache error: Vorantel error: mlut xmp file " + missing +
                            " could not be opened or found"),
            std::string::npos);
}

// A bad file costs its read once; the error line, written once per read, counts the reads.
TEST_F(ProfileCaches, FailedLoadsAreRememberedUntilTheFileIsReplaced) {
  vorantel::FilmProfileCache film;
  vorantel::CameraProfileCache camera;
  lut_fixtures::Packet crowded = film_packet(3);
  for (int i = 0; i < 2100; ++i) crowded.attributes.emplace_back("nsextra" + std::to_string(i), "v");
  lut_fixtures::Packet camera_good = film_packet(1);
  camera_good.attributes_array = "clutAttributes";
  lut_fixtures::Packet camera_empty = camera_good;
  camera_empty.items.clear();
  // A profile once made is kept whatever becomes of its file: each case has a path of its own.
  const auto film_get = [&](const std::string& path) { return film.get(queue, path, cache_dir(), space, 2) != nullptr; };
  const auto camera_get = [&](const std::string& path) { return camera.get(queue, path, cache_dir(), space, 2) != nullptr; };
  struct Case {
    const char* name;
    std::string path;
    lut_fixtures::Packet bad, good;
    std::function<bool(const std::string&)> get;
    const char* error_line;
  };
  const Case cases[] = {
      {"film without LUT item", film_path(), film_packet(0), film_packet(3), film_get, "Film Profile Cache error: "},
      {"film with too many properties", dir / "LUTs/film/crowded.mlut", crowded, film_packet(3), film_get, "Film Profile Cache error: "},
      {"camera without LUT item", camera_path(), camera_empty, camera_good, camera_get, "Camera Profile Cache error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rewrite(c.path, c.bad);
    LogCapture log;
    for (int request = 0; request < 3; ++request) EXPECT_FALSE(c.get(c.path));
    EXPECT_EQ(count_of(log.text(), c.error_line), 1u);
    rewrite(c.path, c.bad);  // another file, as bad
    EXPECT_FALSE(c.get(c.path));
    EXPECT_EQ(count_of(log.text(), c.error_line), 2u);
    rewrite(c.path, c.good);
    EXPECT_TRUE(c.get(c.path));
  }
}

// For a scope, every new descriptor of the process is refused (EMFILE).
class DescriptorsExhausted {
 public:
  DescriptorsExhausted() {
    ::getrlimit(RLIMIT_NOFILE, &old_);
    const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(lowest_free);
    rlimit limit = old_;
    limit.rlim_cur = static_cast<rlim_t>(lowest_free);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  ~DescriptorsExhausted() { ::setrlimit(RLIMIT_NOFILE, &old_); }
  DescriptorsExhausted(const DescriptorsExhausted&) = delete;
  DescriptorsExhausted& operator=(const DescriptorsExhausted&) = delete;

 private:
  rlimit old_{};
};

// Out of descriptors says nothing of the file: the request after it reads the file again.
TEST_F(ProfileCaches, FailuresOfTheSystemAreNotRemembered) {
  lut_fixtures::Packet camera_packet = film_packet(1);
  camera_packet.attributes_array = "clutAttributes";
  write_file(camera_path(), packet_text(camera_packet));
  vorantel::FilmProfileCache film;
  vorantel::CameraProfileCache camera;
  struct Case {
    const char* name;
    std::function<bool()> get;
    std::string error_line;
  };
  const Case cases[] = {
      {"film", [&] { return film.get(queue, film_path(), cache_dir(), space, 2) != nullptr; },
       "Film Profile Cache error: Vorantel error: mlut xmp file " + film_path() + " could not be opened: Too many open files"},
      {"camera", [&] { return camera.get(queue, camera_path(), cache_dir(), space, 2) != nullptr; },
       "Camera Profile Cache error: Vorantel error: clut xmp file " + camera_path() +
           " could not be opened: Too many open files"},
  };
  ASSERT_TRUE(vorantel::log::open());  // its error line needs a descriptor
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    {
      const DescriptorsExhausted exhausted;
      EXPECT_FALSE(c.get());
    }
    EXPECT_NE(log.text().find(c.error_line), std::string::npos) << log.text();
    EXPECT_TRUE(c.get());
  }
}

TEST_F(ProfileCaches, CameraProfileHoldsItsLut) {
  lut_fixtures::Packet packet = film_packet(2);
  packet.attributes_array = "clutAttributes";
  lut_fixtures::Packet without_item = packet;
  without_item.items.clear();
  rewrite(camera_path(), without_item);

  vorantel::CameraProfileCache cache;
  LogCapture log;
  EXPECT_EQ(cache.get(queue, "", cache_dir(), space, 2), nullptr);
  EXPECT_EQ(log.text(), "");
  EXPECT_EQ(cache.get(queue, camera_path(), cache_dir(), space, 2), nullptr);
  EXPECT_NE(log.text().find("ERROR :  **********  Camera Profile Cache error: Vorantel error: clut xmp file " +
                            camera_path() + " holds no LUT item"),
            std::string::npos);

  rewrite(camera_path(), packet);
  const auto profile = cache.get(queue, camera_path(), cache_dir(), space, 2);
  ASSERT_NE(profile, nullptr);
  expect_uniform_lut(profile->get_lut(), red);
  EXPECT_EQ(cache.get(queue, camera_path(), cache_dir(), space, 2), profile);
  vorantel::StreamSpace other = space;
  other.id = "other";
  const auto other_profile = cache.get(queue, camera_path(), cache_dir(), other, 2);
  ASSERT_NE(other_profile, nullptr);
  EXPECT_NE(other_profile, profile);
  EXPECT_EQ(count_of(log.text(), "Profile Cache load"), 0u);
}

// A host that hands over a new queue for every render: the process-wide caches share their objects
// between the queues of a context and hold none of the queues, so each ends with the host's own
// reference. Profiles, stream LUT, legend and its shared placement, as the chain uses them.
TEST_F(ProfileCaches, RendersOnFreshQueuesLeaveNoQueueAlive) {
  lut_fixtures::Packet camera_packet = film_packet(2);
  camera_packet.attributes_array = "clutAttributes";
  write_file(camera_path(), packet_text(camera_packet));
  vorantel::FilmProfileCache films;
  vorantel::CameraProfileCache cameras;
  const auto frame = upload(gpu_test::test_pixels(64, 36), 64, 36);
  const vorantel::OverlayKernel::Options shared_legend{1.0f, false, false, true};

  std::vector<std::unique_ptr<FreshQueue>> queues;
  std::vector<int> held_at_creation;  // an address may have served a queue released earlier
  std::shared_ptr<vorantel::FilmProfile> film;
  std::shared_ptr<vorantel::CameraProfile> camera;
  std::shared_ptr<vorantel::CLutCubeInput> stream_lut;
  for (int render = 0; render < 20; ++render) {
    const cl_command_queue q = queues.emplace_back(std::make_unique<FreshQueue>(queue, false))->queue;
    held_at_creation.push_back(held_references(q));
    const auto film_now = films.get(q, film_path(), cache_dir(), space, 2);
    const auto camera_now = cameras.get(q, camera_path(), cache_dir(), space, 2);
    const auto stream_lut_now = vorantel::StreamTransformLutCache::instance().get(q, space, VRTL_Forward);
    const auto legend = vorantel::overlay::false_color_gradient_image::instance().get_image(q, 0);
    ASSERT_TRUE(film_now && camera_now && stream_lut_now && legend) << "render " << render;
    if (render == 0) {
      film = film_now;
      camera = camera_now;
      stream_lut = stream_lut_now;
    }
    EXPECT_EQ(film_now, film) << "render " << render;
    EXPECT_EQ(camera_now, camera) << "render " << render;
    EXPECT_EQ(stream_lut_now, stream_lut) << "render " << render;
    vorantel::OverlayKernel(q, frame, vorantel::TextureHolder::Make(q, desc(64, 36)), legend, shared_legend,
                            VRTL_Bilinear)
        .process();
    ASSERT_EQ(clFinish(q), CL_SUCCESS);
  }
  for (std::size_t render = 0; render < queues.size(); ++render)
    EXPECT_EQ(held_references(queues[render]->queue), held_at_creation[render]) << "render " << render;
}

TEST_F(ProfileCaches, ThreadsLoadOneKeyOnce) {
  vorantel::FilmProfileCache cache;
  LogCapture log;
  std::vector<std::shared_ptr<vorantel::FilmProfile>> got(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < got.size(); ++t) {
    threads.emplace_back([&, t] { got[t] = cache.get(queue, film_path(), cache_dir(), space, 2); });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_NE(got[0], nullptr);
  for (const auto& profile : got) EXPECT_EQ(profile, got[0]);
  EXPECT_EQ(count_of(log.text(), "Film Profile Cache load"), 1u);
}

}  // namespace
