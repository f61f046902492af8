/*
 * Two process-wide caches serve the false-colour gradient and scale legend pictures as textures,
 * one instance each, reached through instance(). Each lists three size classes, ids 0, 1 and 2,
 * which all point at the same embedded PNG bytes for that legend. get_image hands the request to
 * image_cache::get_listed. get_listed finds the entry whose id equals size_class and returns null
 * for any other class. Found entries are decoded once per context, size class and stream space
 * type, then kept.
 */
#include "vorantel/gpu/FalseColorLegends.h"

#include "vorantel/gpu/FalseColorLegendPictures.h"

namespace vorantel::overlay {

// The base 3 passed to image_cache only feeds the number that the cache prints when a picture
// fails to load.
false_color_gradient_image::false_color_gradient_image()
    : image_cache(3),
      images_(make_image_list({
          {0, "falsecolor_gradient_1k", false_color_gradient_png().data, false_color_gradient_png().length},
          {1, "falsecolor_gradient_4k", false_color_gradient_png().data, false_color_gradient_png().length},
          {2, "falsecolor_gradient_8k", false_color_gradient_png().data, false_color_gradient_png().length},
      })) {}

// A function-local static is built on first call, thread-safely, and lives until exit, so every
// caller shares one cache.
false_color_gradient_image& false_color_gradient_image::instance() {
  static false_color_gradient_image cache;
  return cache;
}

// A size_class outside 0 to 2 yields a null texture rather than an error.
std::shared_ptr<TextureHolder> false_color_gradient_image::get_image(const void* command_queue, int size_class,
                                                                     const StreamSpace& space) {
  return get_listed(command_queue, size_class, space);
}

// Same layout as the gradient cache, with key base 2 for its error log number.
false_color_scale_image::false_color_scale_image()
    : image_cache(2),
      images_(make_image_list({
          {0, "falsecolor_scale_1k", false_color_scale_png().data, false_color_scale_png().length},
          {1, "falsecolor_scale_4k", false_color_scale_png().data, false_color_scale_png().length},
          {2, "falsecolor_scale_8k", false_color_scale_png().data, false_color_scale_png().length},
      })) {}

false_color_scale_image& false_color_scale_image::instance() {
  static false_color_scale_image cache;
  return cache;
}

std::shared_ptr<TextureHolder> false_color_scale_image::get_image(const void* command_queue, int size_class,
                                                                  const StreamSpace& space) {
  return get_listed(command_queue, size_class, space);
}

}  // namespace vorantel::overlay
