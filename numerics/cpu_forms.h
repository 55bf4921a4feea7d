// Which processor-specific forms this build has: the x86 vector forms of the
// dense passes and the pause of spin waits, on x86 unless the build asks for
// the portable forms alone (TVCSCAN_PORTABLE); elsewhere only those.
#pragma once

#if (defined(__x86_64__) || defined(__i386__)) && !defined(TVCSCAN_PORTABLE)
#define TVCSCAN_X86_FORMS 1
#include <immintrin.h>
#else
#define TVCSCAN_X86_FORMS 0
#endif

// Inside a spin wait: tells the core that this thread only waits, so that it
// gives way to its sibling thread and leaves the loop without a
// misprediction when the value changes. Bits of results never depend on it.
inline void spin_pause()
{
#if TVCSCAN_X86_FORMS
    _mm_pause();
#elif defined(__aarch64__) && !defined(TVCSCAN_PORTABLE)
    __asm__ __volatile__("yield" ::: "memory");
#endif
}
