// libFuzzer target: any byte string through the JSON reader and writer and
// through Patch::fromJson / Patch::toJson. A broken property aborts.

#include "tests/fuzz/patch_json_checks.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string problem = orvel::fm::fuzz_checks::checkText(text);
    if (!problem.empty())
    {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
