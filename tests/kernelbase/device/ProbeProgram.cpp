// The preprocessed test program as exported data (text, NUL, then its 32-bit length), found by the
// OpenCL back end under the library path "KernelbaseProbe.cl".
#ifndef KERNELBASE_PROBE_TEXT
#error "KERNELBASE_PROBE_TEXT must name the preprocessed test program"
#endif

asm(".pushsection .rodata\n"
    ".global KernelbaseProbe_cl\n"
    ".type KernelbaseProbe_cl, @object\n"
    "KernelbaseProbe_cl:\n"
    ".incbin \"" KERNELBASE_PROBE_TEXT "\"\n"
    ".byte 0\n"
    ".size KernelbaseProbe_cl, . - KernelbaseProbe_cl\n"
    ".global KernelbaseProbe_cl_len\n"
    ".type KernelbaseProbe_cl_len, @object\n"
    "KernelbaseProbe_cl_len:\n"
    ".long KernelbaseProbe_cl_len - KernelbaseProbe_cl - 1\n"
    ".size KernelbaseProbe_cl_len, 4\n"
    ".popsection\n");
