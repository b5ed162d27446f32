// Presses MUTATE on every offered layer B preset, with no direction and with
// each single direction both ways, and reports what a listener would check:
// results finite and audible, loudest 100 ms within 12 dB of the parent as the
// plug-in plays both (with their level gains; "rendered" counts the same before
// the gains), and
// the share of presets whose requested direction moved the requested way; with
// the time, generations and renders per press.
//
// Usage: orvel_mutate_sweep [--amount A] [--jobs J] [--every K] [--verbose]
//        orvel_mutate_sweep --wav <dir> <preset name> [--amount A]
//   --wav      writes the preset and its result for each direction case as
//              mono WAV files (the three probe notes in a row) instead
//   --every K  takes every K-th preset only (default 1: all of them)
//   --jobs J   presses at once (each runs three render threads; default 2)

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <fstream>
#include <thread>
#include <vector>

#include "processor/core/preset_list.h"
#include "tests/mutate/mutate_sound_check.h"

namespace
{

struct Job
{
    size_t preset;
    size_t direction;
    mutate_sound::PressCheck check;
};

double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

template <typename T>
void put(std::ofstream& out, T value)
{
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

// 32-bit float mono WAV at 32000 Hz.
bool writeWav(const std::string& path, const std::vector<float>& x)
{
    std::ofstream out(path, std::ios::binary);
    const uint32_t bytes = static_cast<uint32_t>(x.size() * 4);
    out.write("RIFF", 4);
    put<uint32_t>(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    put<uint32_t>(out, 16);
    put<uint16_t>(out, 3);
    put<uint16_t>(out, 1);
    put<uint32_t>(out, 32000);
    put<uint32_t>(out, 32000 * 4);
    put<uint16_t>(out, 4);
    put<uint16_t>(out, 32);
    out.write("data", 4);
    put<uint32_t>(out, bytes);
    out.write(reinterpret_cast<const char*>(x.data()), static_cast<std::streamsize>(bytes));
    return static_cast<bool>(out);
}

int writeListeningFiles(const std::string& dir, const std::string& name, double amount)
{
    const auto& presets = PresetList::current();
    size_t index = presets.size();
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name == name)
            index = i;
    if (index == presets.size())
    {
        std::fprintf(stderr, "no preset named \"%s\"\n", name.c_str());
        return 1;
    }
    const auto& parent = presets[index].patch;
    if (!writeWav(dir + "/parent.wav", mutate_sound::probeSequence(parent)))
        return 1;
    const auto cases = mutate_sound::sweepCases();
    for (size_t d = 0; d < cases.size(); ++d)
    {
        uint32_t seedState = static_cast<uint32_t>(1 + index * 7919 + d);
        const auto result = MutateSearch::run(parent, amount, cases[d].directions, seedState, 1.0, 0.5);
        if (!writeWav(dir + "/" + cases[d].label + ".wav", mutate_sound::probeSequence(result)))
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    double amount = 0.3;
    int jobs = 2;
    size_t every = 1;
    bool verbose = false;
    std::string wavDir, wavPreset;
    for (int i = 1; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--wav") && i + 2 < argc)
        {
            wavDir = argv[++i];
            wavPreset = argv[++i];
            continue;
        }
        if (!std::strcmp(argv[i], "--amount") && i + 1 < argc)
            amount = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--jobs") && i + 1 < argc)
            jobs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--every") && i + 1 < argc)
            every = static_cast<size_t>(std::max(1, std::atoi(argv[++i])));
        else if (!std::strcmp(argv[i], "--verbose"))
            verbose = true;
        else
        {
            std::fprintf(stderr, "usage: %s [--amount A] [--jobs J] [--every K] [--verbose] | --wav <dir> <preset>\n", argv[0]);
            return 2;
        }
    }

    if (!wavDir.empty())
        return writeListeningFiles(wavDir, wavPreset, amount);

    const auto& presets = PresetList::current();
    const auto cases = mutate_sound::sweepCases();
    std::vector<Job> work;
    for (size_t p = 0; p < presets.size(); p += every)
        for (size_t d = 0; d < cases.size(); ++d)
            work.push_back({ p, d, {} });

    std::atomic<size_t> next { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < jobs; ++t)
        threads.emplace_back([&] {
            for (size_t i = next++; i < work.size(); i = next++)
            {
                Job& job = work[i];
                job.check = mutate_sound::checkPress(presets[job.preset].patch, cases[job.direction].directions, amount,
                                                     static_cast<uint32_t>(1 + job.preset * 7919 + job.direction));
            }
        });
    for (auto& t : threads)
        t.join();

    struct Tally
    {
        int presses = 0, moved = 0, finite = 0, audible = 0, level = 0, rendered = 0, changed = 0, fallback = 0;
        std::vector<double> seconds, renders, generations;
    };
    std::map<size_t, Tally> tally;
    for (const Job& job : work)
    {
        Tally& t = tally[job.direction];
        const auto& c = job.check;
        ++t.presses;
        t.moved += c.directionMove > 0.0;
        t.finite += c.finite;
        t.audible += c.audible;
        t.level += c.levelWithin12Db;
        t.rendered += c.renderedWithin12Db;
        t.changed += c.changed;
        t.fallback += c.report.usedFallback;
        t.seconds.push_back(c.seconds);
        t.renders.push_back(c.report.renders);
        t.generations.push_back(c.report.generations);
        if (verbose || !c.finite || !c.audible || !c.levelWithin12Db || !c.renderedWithin12Db)
            std::printf("%-28s %-8s move %+7.3f played %6.1f -> %6.1f dB rendered %6.1f -> %6.1f dB%s%s%s%s renders %3d "
                        "gens %d %.2fs%s\n",
                        presets[job.preset].name.c_str(), cases[job.direction].label.c_str(), c.directionMove,
                        c.heardParentDb, c.heardResultDb, c.loudestParentDb, c.loudestResultDb,
                        c.renderedWithin12Db ? "" : " RENDERED-LEVEL", c.finite ? "" : " NOT-FINITE",
                        c.audible ? "" : " INAUDIBLE", c.levelWithin12Db ? "" : " LEVEL", c.report.renders,
                        c.report.generations, c.seconds, c.report.usedFallback ? " fallback" : "");
    }

    std::printf("\namount %.2f, %zu presets, %zu presses\n", amount, (presets.size() + every - 1) / every, work.size());
    std::printf("%-8s %7s %7s %7s %7s %8s %7s %7s %9s %9s %9s %9s\n", "dir", "moved", "finite", "audible", "level",
                "rendered", "changed", "fallbk", "renders", "maxrend", "median s", "worst s");
    for (const auto& [d, t] : tally)
        std::printf("%-8s %6.1f%% %7d %7d %7d %8d %7d %7d %9.1f %9.0f %9.3f %9.3f\n", cases[d].label.c_str(),
                    d == 0 ? 0.0 : 100.0 * t.moved / t.presses, t.finite, t.audible, t.level, t.rendered, t.changed,
                    t.fallback,
                    percentile(t.renders, 0.5), percentile(t.renders, 1.0), percentile(t.seconds, 0.5),
                    percentile(t.seconds, 1.0));
    return 0;
}
