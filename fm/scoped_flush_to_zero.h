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

class ScopedFlushToZero {
public:
    ScopedFlushToZero() noexcept {
#if defined(__SSE__) || defined(__x86_64__)
        saved_ = _mm_getcsr();
        // Bit 15: flush-to-zero; bit 6: denormals-are-zero.
        _mm_setcsr(saved_ | 0x8040u);
#endif
    }
    ~ScopedFlushToZero() {
#if defined(__SSE__) || defined(__x86_64__)
        _mm_setcsr(saved_);
#endif
    }
    ScopedFlushToZero(const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

private:
    unsigned int saved_ = 0;
};

}  // namespace orvel::fm
