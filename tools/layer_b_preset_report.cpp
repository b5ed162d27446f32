// Prints what the shipped layer B presets measure as layer B plays them (the layer B recipe in
// each mode, envelope controls centred, the level gain the worker gives them), one line per
// preset, then the loudness spread of the offered presets and their closest pairs:
//   gain     the level gain (0.3 / loudest 100 ms RMS of the stored patch's chord)
//   peak     per mode Mono/Uni/Poly: the largest sample of the four-note chord at velocity 100
//   knee     per mode: the share of the six-note chord's samples (velocity 127) above 0.9, in %
//   dc       the largest channel mean over both chords in any mode
//   loud     K-weighted loudest 400 ms of the four-note chord in Poly at 48 kHz, times the gain
//   bal32/48 K-weighted loudness of a held C6 against a held C2 (Poly), dB, at 32 and 48 kHz
// Sound design tool, run by hand on a Release build; not part of the tests.
//
// Usage: orvel_layer_b_preset_report [--threads N] [--pairs N] [preset name...]
//        (no names: every preset; the spread and pairs only then)

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fm/scoped_flush_to_zero.h"
#include "processor/core/preset_list.h"
#include "processor/layer_b_render.h"
#include "processor/preset_measures.h"

using namespace layer_b_render;
using preset_measures::Features;

namespace
{

struct Row
{
    double gain = 1.0;
    double peak[3] = {};
    double knee[3] = {};
    double dc = 0.0;
    double loud = 0.0;
    double balance32 = 0.0;
    double balance48 = 0.0;
    Features played;
};

double balanceDb(const orvel::fm::Patch& played, double rate)
{
    return preset_measures::loudestKWeightedDb(preset_measures::renderHeldNote(played, 84, rate))
           - preset_measures::loudestKWeightedDb(preset_measures::renderHeldNote(played, 36, rate));
}

Row measure(const PresetEntry& e)
{
    const orvel::fm::ScopedFlushToZero flushToZero;
    Row r;
    r.gain = levelGain(e.patch);
    for (int mode : kModes)
    {
        const orvel::fm::Patch p = asPlayed(e.patch, mode);
        const Stereo plain = preset_measures::renderFourNoteChord(p);
        const Stereo full = preset_measures::renderSixNoteChordFull(p);
        r.peak[mode] = preset_measures::peak(plain);
        r.knee[mode] = preset_render::clippedShare(full) * 100.0;
        r.dc = std::max({r.dc, dcOffset(plain), dcOffset(full)});
    }
    const orvel::fm::Patch poly = asPlayed(e.patch, kPoly);
    r.loud = playedLoudnessDb(e.patch);
    r.balance32 = balanceDb(poly, preset_render::kSampleRate);
    r.balance48 = balanceDb(poly, kHostRate);
    r.played = preset_measures::features(poly);
    return r;
}

bool offered(const PresetEntry& e)
{
    const auto& current = PresetList::current();
    return std::any_of(current.begin(), current.end(),
                       [&e](const PresetEntry& c) { return c.name == e.name && c.category == e.category; });
}

} // namespace

int main(int argc, char** argv)
{
    int threads = 3;
    size_t pairCount = 15;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--pairs") == 0 && i + 1 < argc)
            pairCount = static_cast<size_t>(std::max(0, std::atoi(argv[++i])));
        else
            names.push_back(argv[i]);
    }

    const auto& legacy = PresetList::legacy();
    std::vector<const PresetEntry*> entries;
    for (const PresetEntry& e : legacy)
        if (names.empty() || std::find(names.begin(), names.end(), e.name) != names.end())
            entries.push_back(&e);
    if (entries.empty())
    {
        std::fprintf(stderr, "no preset of those names\n");
        return 1;
    }

    std::vector<Row> rows(entries.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> crew;
    for (int t = 0; t < threads; ++t)
        crew.emplace_back([&] {
            for (size_t k = next++; k < entries.size(); k = next++)
                rows[k] = measure(*entries[k]);
        });
    for (std::thread& t : crew)
        t.join();

    std::printf("%-22s %-11s off  gain | peak Mono  Uni  Poly | knee%% Mono  Uni  Poly |    dc    |  loud | bal32 bal48\n",
                "preset", "category");
    for (size_t k = 0; k < entries.size(); ++k)
    {
        const PresetEntry& e = *entries[k];
        const Row& r = rows[k];
        std::printf("%-22s %-11s %s %6.3f | %9.3f %5.3f %5.3f | %10.4f %5.4f %5.4f | %8.2e | %5.1f | %5.1f %5.1f\n",
                    e.name.c_str(), e.category.c_str(), offered(e) ? "yes" : " no", r.gain, r.peak[0], r.peak[1],
                    r.peak[2], r.knee[0], r.knee[1], r.knee[2], r.dc, r.loud, r.balance32, r.balance48);
    }
    if (!names.empty())
        return 0;

    std::vector<double> loud;
    std::vector<size_t> offeredRows;
    for (size_t k = 0; k < entries.size(); ++k)
        if (offered(*entries[k]) && entries[k]->name != "Init")
        {
            loud.push_back(rows[k].loud);
            offeredRows.push_back(k);
        }
    std::vector<double> sorted = loud;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    std::printf("\noffered (Init aside): %zu, loudness median %.2f dB, spread %.2f LU (%.2f .. %+.2f from the median)\n",
                sorted.size(), median, sorted.back() - sorted.front(), sorted.front() - median, sorted.back() - median);
    for (size_t k : offeredRows)
        if (std::fabs(rows[k].loud - median) > 4.0)
            std::printf("  %-22s %+.2f LU\n", entries[k]->name.c_str(), rows[k].loud - median);

    std::vector<Features> played;
    for (size_t k : offeredRows)
        played.push_back(rows[k].played);
    std::vector<preset_measures::FeaturePair> pairs =
        preset_measures::closestPairs(played, [](size_t, size_t) { return true; });
    for (preset_measures::FeaturePair& p : pairs)
    {
        p.a = offeredRows[p.a];
        p.b = offeredRows[p.b];
    }
    std::printf("\nclosest pairs as played (Poly):\n");
    for (size_t i = 0; i < std::min(pairCount, pairs.size()); ++i)
        std::printf("  %.3f  %-22s (%s)  %-22s (%s)\n", pairs[i].d, entries[pairs[i].a]->name.c_str(),
                    entries[pairs[i].a]->category.c_str(), entries[pairs[i].b]->name.c_str(),
                    entries[pairs[i].b]->category.c_str());
    return 0;
}
