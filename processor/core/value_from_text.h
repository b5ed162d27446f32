#pragma once

// Reads the host parameters' value texts back, as a host's text entry does:
// each parameter takes the texts it shows (and the knobs show) and returns
// the value they stand for, within the text's precision.
//
// Threads: any; pure functions.

#include <string>
#include <vector>

namespace value_text
{

// The normalised value (0..1) of continuous parameter `id` from a text:
//  - a number, optionally followed by "%": a percent ("50", "50 %", "12.5");
//  - the knobs' own texts: the register footages ("8'", "4'", "8' + 4'"),
//    times of "swell", "decay" and "release" ("20 ms", "1.5 s"), the mix
//    split ("A", "B", "A 30 | 70 B"), "preset", factors against the preset
//    of "b_attack", "b_decay", "b_release" ("×1.5", "x0.25") and signed
//    percents against it of "b_sustain" ("+20 %").
// Values beyond the range are clamped. False, with `value` untouched, when
// the text is none of these.
bool continuousFromText(const std::string& id, const std::string& text, float& value);

// The index of the choice a text names: the choice text itself (spaces
// around it and letter case do not matter), or a number equal to a numeric
// choice ("7" for "+7"). -1 when it names none.
int choiceFromText(const std::vector<std::string>& choices, const std::string& text);

} // namespace value_text
