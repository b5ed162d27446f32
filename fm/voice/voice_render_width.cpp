// How many voices the voice render computes per vector register.

#include "fm/voice/voice_math.h"

#include <atomic>

#include "fm/voice/voice.h"

namespace orvel::fm {

namespace {

// Starts at 4, the widest case, so the limit narrows the width only once limitVectorLanes lowers
// it.
std::atomic<int32_t> vectorLaneLimit{4};

int32_t vectorLanesAvailable()
{
#if ORVEL_HAVE_SSE2 && (defined(__GNUC__) || defined(__clang__))
    // Checked once on the first call; AVX2 gives four lanes per register, plain SSE2 two.
    static const int32_t available = __builtin_cpu_supports("avx2") ? 4 : 2;
    return available;
#elif ORVEL_HAVE_SSE2
    return 2;
#else
    return 1;
#endif
}

} // namespace

void Voice::limitVectorLanes(int32_t lanes) { vectorLaneLimit.store(lanes, std::memory_order_relaxed); }

int32_t Voice::vectorLanes()
{
    const int32_t limit = vectorLaneLimit.load(std::memory_order_relaxed);
    const int32_t available = vectorLanesAvailable();
    // The smaller of the limit and the processor's width: a limit of 4 without AVX2 gives 2.
    return limit < available ? limit : available;
}

} // namespace orvel::fm

