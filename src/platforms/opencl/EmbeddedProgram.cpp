// The preprocessed kernel file as exported data: the text, a terminating NUL, then its length
// in bytes (without the NUL) as a 32-bit value. The program lookup finds both through the
// module's dynamic symbols.
#ifndef VORANTEL_KERNEL_TEXT
#error "VORANTEL_KERNEL_TEXT must name the preprocessed kernel file"
#endif

asm(".pushsection .rodata\n"
    ".global VorantelKernel_cl\n"
    ".type VorantelKernel_cl, @object\n"
    "VorantelKernel_cl:\n"
    ".incbin \"" VORANTEL_KERNEL_TEXT "\"\n"
    ".byte 0\n"
    ".size VorantelKernel_cl, . - VorantelKernel_cl\n"
    ".global VorantelKernel_cl_len\n"
    ".type VorantelKernel_cl_len, @object\n"
    "VorantelKernel_cl_len:\n"
    ".long VorantelKernel_cl_len - VorantelKernel_cl - 1\n"
    ".size VorantelKernel_cl_len, 4\n"
    ".popsection\n");
