// libFuzzer target: any text typed into a host's parameter field, read by
// every parameter's value reader. A value outside 0..1, a changed value on a
// refused text, or a choice index outside the list aborts.

#include "processor/core/param_spec.h"
#include "processor/core/value_from_text.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

void fail(const char* what, const std::string& id)
{
    std::fprintf(stderr, "%s (%s)\n", what, id.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> continuous = {"b_amount"};
    std::vector<std::vector<std::string>> choiceLists = {{"-", "off", "+"}};
    for (const auto& row : ParamSpec::getTable())
    {
        if (row.choices.empty())
            continuous.push_back(row.id);
        else
            choiceLists.push_back(row.choices);
    }
    for (const auto& id : continuous)
    {
        float value = -1.0f;
        if (!value_text::continuousFromText(id, text, value))
        {
            if (value != -1.0f)
                fail("a refused text changed the value", id);
            continue;
        }
        if (!(value >= 0.0f && value <= 1.0f))
            fail("a value outside 0..1", id);
    }
    for (const auto& choices : choiceLists)
    {
        const int index = value_text::choiceFromText(choices, text);
        if (index < -1 || index >= static_cast<int>(choices.size()))
            fail("a choice index outside the list", choices.front());
    }
    return 0;
}
