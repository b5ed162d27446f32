#pragma once

// Turns on flush-to-zero and denormals-are-zero for the calling thread while
// the object lives, and restores the previous mode when it goes.
//
// Every path that renders audio (the plug-in's audio thread, prepare, offline
// renders of tests, tools and background searches) runs under one of these:
// filter and reverb states that decay into denormal numbers otherwise cost
// many times their normal price and never leave.
//
// Threads: any; it changes only the calling thread's floating-point mode.

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace orvel::fm {

// The calling thread's floating-point mode (the SSE control word; 0 where
// there is none), and setting it: helper threads that share a render take
// the mode of the thread they help, so that they compute the same samples.
inline unsigned int threadFloatMode() noexcept
{
#if defined(__SSE__) || defined(__x86_64__)
    return _mm_getcsr();
#else
    return 0;
#endif
}

inline void setThreadFloatMode(unsigned int mode) noexcept
{
#if defined(__SSE__) || defined(__x86_64__)
    _mm_setcsr(mode);
#else
    (void)mode;
#endif
}

class ScopedFlushToZero {
public:
    ScopedFlushToZero() noexcept : saved_(threadFloatMode()) {
        // Bit 15: flush-to-zero; bit 6: denormals-are-zero.
#if defined(__SSE__) || defined(__x86_64__)
        setThreadFloatMode(saved_ | 0x8040u);
#endif
    }
    ~ScopedFlushToZero() { setThreadFloatMode(saved_); }
    ScopedFlushToZero(const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

private:
    unsigned int saved_ = 0;
};

}  // namespace orvel::fm
