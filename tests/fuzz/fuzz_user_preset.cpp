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
    static juce::ScopedJuceInitialiser_GUI juce;
    static auto host = std::make_unique<user_preset_checks::ParameterHost>();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto failure = user_preset_checks::check(*host, text);
    if (!failure.empty())
        std::abort();
    return 0;
}
