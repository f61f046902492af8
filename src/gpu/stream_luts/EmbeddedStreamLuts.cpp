// The eight stream LUT files made by the generator at build time, embedded as read-only data,
// each 16-byte aligned. Only code that refers to a table links this object.
#ifndef VORANTEL_STREAM_LUT_DIR
#error "VORANTEL_STREAM_LUT_DIR must name the folder of the generated stream LUTs"
#endif

#define VORANTEL_EMBED_LUT(symbol, file)         \
  ".balign 16\n"                                 \
  ".global " #symbol "\n"                        \
  ".hidden " #symbol "\n"                        \
  ".type " #symbol ", @object\n" #symbol ":\n"   \
  ".incbin \"" VORANTEL_STREAM_LUT_DIR "/" file "\"\n" \
  ".size " #symbol ", . - " #symbol "\n"

asm(".pushsection .rodata\n"
    VORANTEL_EMBED_LUT(vorantel_stream_lut_t1, "cineon_forward.lut")
    VORANTEL_EMBED_LUT(vorantel_stream_lut_t2, "cineon_inverse.lut")
    VORANTEL_EMBED_LUT(vorantel_stream_lut_t3, "dvr_intermediate_forward.lut")
    VORANTEL_EMBED_LUT(vorantel_stream_lut_t4, "dvr_intermediate_inverse.lut")
    VORANTEL_EMBED_LUT(vorantel_stream_lut_t5, "dvr_rec709_forward.lut")
    VORANTEL_EMBED_LUT(vorantel_stream_lut_t6, "dvr_rec709_inverse.lut")
    VORANTEL_EMBED_LUT(vorantel_stream_lut_t7, "aces_cct_forward.lut")
    VORANTEL_EMBED_LUT(vorantel_stream_lut_t8, "aces_cct_inverse.lut")
    ".popsection\n");
