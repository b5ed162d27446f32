// The user preset reader over many damaged files: a seeded series of edits
// (bytes changed, dropped or repeated; numbers swapped for text, huge, negative
// or not finite values; tags renamed) of a file the bar wrote, each checked as
// the libFuzzer target checks its inputs.

#include <gtest/gtest.h>

#include <random>

#include "editor/editor_test_support.h"
#include "fuzz/user_preset_checks.h"

namespace
{

std::string validFile(user_preset_checks::ParameterHost& host)
{
    const auto root = user_preset_file::build("ORVEL_STRINGS_PRESET", "Seed", host, "{\"name\":\"Seed\"}");
    return root->toString().toStdString();
}

std::string mutate(std::string text, std::mt19937& random)
{
    static const char* const kTokens[] = {"nan", "inf", "-1e999", "1e308", "-0.5", "7", "abc", "\"", "<", ">",
                                          "/>", "PARAM", "EXTRA", "id=\"tone\"", "value=\"\"", "&#0;", "\xff",
                                          "layer_b", "fmt=\"0\"", "ORVEL_STRINGS"};
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits && !text.empty(); ++e)
    {
        const size_t at = random() % text.size();
        switch (random() % 5)
        {
        case 0:
            text[at] = static_cast<char>(random() % 256);
            break;
        case 1:
            text.erase(at, 1 + random() % 16);
            break;
        case 2:
            text.insert(at, text.substr(random() % text.size(), 1 + random() % 24));
            break;
        default:
            text.insert(at, kTokens[random() % std::size(kTokens)]);
            break;
        }
    }
    return text;
}

TEST(UserPresetFuzzTest, SeededDamagedFilesNeverBreakTheRules)
{
    user_preset_checks::ParameterHost host;
    const auto seed = validFile(host);
    ASSERT_EQ(user_preset_checks::check(host, seed), "");
    std::mt19937 random(12345);
    for (int i = 0; i < 4000; ++i)
    {
        const auto text = mutate(seed, random);
        const auto failure = user_preset_checks::check(host, text);
        ASSERT_EQ(failure, "") << "input " << i << ":\n" << text;
    }
}

} // namespace
