// libFuzzer target: arbitrary bytes as a user preset file applied to the host
// parameters (see user_preset_checks.h for what must hold).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/user_preset_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Kept for the whole run and never torn down: JUCE's shutdown at exit,
    // after the fuzzer's own, frees its timer thread twice.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    static auto* host = new user_preset_checks::ParameterHost();
    (void)juce;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto failure = user_preset_checks::check(*host, text);
    if (!failure.empty())
        std::abort();
    return 0;
}
