// The false-colour legend pictures, drawn at build time by legend_images.cpp and embedded as
// PNG bytes. Each picture is followed, at the next 4-byte boundary, by its length in bytes as a
// 32-bit value, which the legend entries read.
#include "vorantel/gpu/FalseColorLegendPictures.h"

#if !defined(VORANTEL_LEGEND_GRADIENT) || !defined(VORANTEL_LEGEND_SCALE)
#error "VORANTEL_LEGEND_GRADIENT and VORANTEL_LEGEND_SCALE must name the generated pictures"
#endif

#define VORANTEL_EMBED_PICTURE(name, path)        \
  ".global " #name "\n"                           \
  ".hidden " #name "\n"                           \
  ".type " #name ", @object\n"                    \
  ".balign 4\n" #name ":\n"                       \
  ".incbin \"" path "\"\n"                        \
  ".L" #name "_end:\n"                            \
  ".size " #name ", .L" #name "_end - " #name "\n" \
  ".balign 4\n"                                   \
  ".global " #name "_length\n"                    \
  ".hidden " #name "_length\n"                    \
  ".type " #name "_length, @object\n" #name       \
  "_length:\n"                                    \
  ".long .L" #name "_end - " #name "\n"           \
  ".size " #name "_length, 4\n"

asm(".pushsection .rodata\n"
    VORANTEL_EMBED_PICTURE(vorantel_legend_gradient_png, VORANTEL_LEGEND_GRADIENT)
    VORANTEL_EMBED_PICTURE(vorantel_legend_scale_png, VORANTEL_LEGEND_SCALE)
    ".popsection\n");

extern "C" {
extern const std::uint8_t vorantel_legend_gradient_png[];
extern const std::uint32_t vorantel_legend_gradient_png_length;
extern const std::uint8_t vorantel_legend_scale_png[];
extern const std::uint32_t vorantel_legend_scale_png_length;
}

namespace vorantel::overlay {

embedded_picture false_color_gradient_png() {
  return {vorantel_legend_gradient_png, vorantel_legend_gradient_png_length};
}

embedded_picture false_color_scale_png() { return {vorantel_legend_scale_png, vorantel_legend_scale_png_length}; }

}  // namespace vorantel::overlay
