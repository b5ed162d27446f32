// An engine that shares its voice render with helper threads (offline
// renders) must give exactly the samples it gives alone: each session below
// is rendered alone and with crews of one, three and seven helpers (parts of
// eight voices and of four), and every output bit must match.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine_test_support.h"
#include "fm/render_crew.h"
#include "fm/scoped_flush_to_zero.h"

namespace orvel::fm {
namespace {

using namespace orvel::fm::test;

struct Session {
    const char* name;
    Patch patch;
    std::vector<Event> events; // timed
    int blocks;
    int block;
    bool shares; // whether some blocks are expected to be shared
};

Patch chordPatch(std::initializer_list<std::pair<const char*, double>> extra)
{
    Patch p = patchWith({{"voice.maxVoices", 40},
                         {"voice.chord.type", 7},
                         {"voice.unison.voices", 2},
                         {"voice.unison.detune", 14},
                         {"routing.a.m.4", 0.6},
                         {"routing.a.m.9", 0.5},
                         {"ops.0.bank", 1},
                         {"ops.0.wave", 0.37},
                         {"ops.1.ratio", 2},
                         {"filter.type", 1},
                         {"filter.cutoff", 2200},
                         {"character.chorus.mix", 0.4}});
    for (const auto& kv : extra)
        p.setValue(kv.first, kv.second);
    return p;
}

// Four chords, starting off the control grid, and a release.
std::vector<Event> chords()
{
    return {timed(noteOn(48, 90), 0.0011), timed(noteOn(55, 70), 0.0402), timed(noteOn(60, 100), 0.05),
            timed(noteOn(64, 80), 0.0613), timed(noteOff(48), 0.09)};
}

std::vector<Session> sessions()
{
    std::vector<Session> s;
    s.push_back({"chords of unison voices off the control grid", heavyPatch(false), chords(), 60, 128, true});
    s.push_back({"oversampled", heavyPatch(true), chords(), 40, 128, true});
    // Short releases: voices end inside blocks while the others play on.
    s.push_back({"voices ending inside blocks",
                 chordPatch({{"ops.0.env.release", 0.004}, {"ops.1.env.release", 0.006},
                             {"ops.2.env.release", 0.003}, {"ops.3.env.release", 0.005}}),
                 {timed(noteOn(48, 90), 0.001), timed(noteOn(52, 90), 0.001), timed(noteOn(57, 90), 0.0013),
                  timed(noteOff(52), 0.0311), timed(noteOff(48), 0.0457)},
                 50, 128, true});
    // Twelve voices for three chords of eight: the stolen ones fade out
    // beside voices that play on.
    s.push_back({"stolen voices fading", chordPatch({{"voice.maxVoices", 12}}),
                 {timed(noteOn(48, 90), 0.001), timed(noteOn(55, 90), 0.0207), timed(noteOn(62, 90), 0.0298)}, 50,
                 128, true});
    // Nine voices a note: parts that are not whole vector packs.
    s.push_back({"odd voice counts", chordPatch({{"voice.chord.type", 1}, {"voice.unison.voices", 3}}),
                 {timed(noteOn(50, 90), 0.0005), timed(noteOn(57, 60), 0.0005)}, 40, 128, true});
    s.push_back({"blocks the control grid does not divide", heavyPatch(false), chords(), 70, 100, true});
    // A tempo-synced LFO reads the clock in every update.
    s.push_back({"tempo-synced LFO on the cutoff",
                 chordPatch({{"lfo1.sync", 1}, {"lfo1.division", 9}, {"lfo1.delay", 0}, {"lfo1.fade", 0},
                             {"matrix.0.source", 1}, {"matrix.0.dest", 4}, {"matrix.0.depth", 0.8}}),
                 chords(), 50, 128, true});
    // Chords whose envelopes come to rest at zero under the held keys beside
    // chords still sounding: silent voices between the rows of sounding ones.
    s.push_back({"held voices resting at zero beside sounding ones",
                 chordPatch({{"filter.type", 0}, {"ops.0.env.decay", 0.01}, {"ops.1.env.decay", 0.01},
                             {"ops.2.env.decay", 0.01}, {"ops.3.env.decay", 0.01}, {"ops.0.env.sustain", 0},
                             {"ops.1.env.sustain", 0}, {"ops.2.env.sustain", 0}, {"ops.3.env.sustain", 0}}),
                 {timed(noteOn(48, 90), 0.001), timed(noteOn(55, 70), 0.0305), timed(noteOn(60, 100), 0.0571),
                  timed(noteOff(48), 0.09)},
                 50, 128, true});
    // The humanize drift draws from the engine's shared generator in every
    // update: such blocks are never shared.
    s.push_back({"humanize drift", chordPatch({{"voice.humanize.drift", 0.6}}), chords(), 40, 128, false});
    return s;
}

struct Result {
    std::vector<float> samples;
    int64_t sharedBlocks = 0;
    int64_t helperParts = 0;
};

Result render(const Session& s, int32_t helpers)
{
    ScopedFlushToZero flush;
    RenderCrew crew(helpers);
    Engine engine(48000.0, s.patch);
    if (helpers >= 0)
        engine.shareRenderWith(&crew);
    for (const Event& e : s.events)
        engine.addTimedEvent(e);
    Render out;
    int index = 0;
    renderBlocks(engine, s.blocks, s.block, index, &out);
    while (Patch* p = engine.takeRetiredPatch())
        delete p;
    Result r;
    r.samples = bothChannels(out);
    r.sharedBlocks = engine.sharedBlocks();
    r.helperParts = crew.helperParts();
    return r;
}

TEST(EngineSharedRenderThreaded, EverySessionGivesTheSameBitsWithAndWithoutHelpers)
{
    // Some parts of each shared session must have run on the helpers. On a
    // loaded machine the caller may do every part of a short session itself:
    // it is rendered again (each render compared) until they take some, for a
    // minute at most: each try renders the whole session (slowly in a
    // sanitized build), and helpers kept from their cores may miss many in a
    // row. Helpers that took no part in a whole minute of renders take none
    // at all: that session fails, and the ones after it are checked on their
    // own renders only, so that the test never waits more than one minute.
    const char* idleSession = nullptr; // the session whose minute passed without a helper part
    for (const Session& s : sessions()) {
        const Result alone = render(s, -1);
        EXPECT_EQ(alone.sharedBlocks, 0) << s.name;
        double energy = 0.0;
        for (float x : alone.samples)
            energy += static_cast<double>(x) * x;
        EXPECT_GT(energy, 1e-3) << s.name << ": silent, the case shows nothing";
        int64_t helperParts = 0;
        const auto renderShared = [&](int32_t helpers) {
            const Result shared = render(s, helpers);
            helperParts += shared.helperParts;
            ASSERT_EQ(alone.samples.size(), shared.samples.size());
            EXPECT_EQ(firstDifference(alone.samples, shared.samples), alone.samples.size())
                << s.name << " with " << helpers << " helpers";
            if (s.shares)
                EXPECT_GT(shared.sharedBlocks, s.blocks / 2) << s.name << ": the helpers hardly shared the render";
            else
                EXPECT_EQ(shared.sharedBlocks, 0) << s.name;
        };
        for (const int32_t helpers : {1, 3, 7})
            renderShared(helpers);
        if (!s.shares)
            continue;
        if (idleSession != nullptr) {
            EXPECT_GT(helperParts, 0) << s.name << ": no helper rendered a part in the renders with 1, 3 and 7 "
                                      << "helpers (not rendered again: the helpers took no part of \""
                                      << idleSession << "\" in a minute of renders either)";
            continue;
        }
        int renders = 3;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (; helperParts == 0 && std::chrono::steady_clock::now() < until; ++renders)
            renderShared(3);
        EXPECT_GT(helperParts, 0) << s.name << ": no helper rendered a part in " << renders
                                  << " renders, rendered again for a minute until one would";
        if (helperParts == 0)
            idleSession = s.name;
    }
}

TEST(EngineSharedRenderThreaded, FewVoicesAndHelperlessCrewsRenderAlone)
{
    // One note of one voice: nothing worth sharing.
    Session single{"one voice", Patch::makeDefault(), {timed(noteOn(60, 100), 0.001)}, 20, 128, false};
    EXPECT_EQ(render(single, 3).sharedBlocks, 0);
    // A crew without helpers: the engine renders alone.
    EXPECT_EQ(render(sessions().front(), 0).sharedBlocks, 0);
}

} // namespace
} // namespace orvel::fm
