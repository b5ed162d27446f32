// The shipped presets use the engine features that their names and categories name.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fm/patch/vocabulary.h"
#include "processor/core/preset_list.h"

using orvel::fm::Patch;

namespace
{

// Finds the entry by name in the legacy list. The EXPECT_EQ on the name makes a lookup that lands
// on some other entry fail, so a test can never quietly check the wrong patch.
const Patch& patchOf(const std::string& name)
{
    const auto& list = PresetList::legacy();
    const PresetEntry& e = list[static_cast<size_t>(PresetList::indexOfName(list, name))];
    EXPECT_EQ(e.name, name);
    return e.patch;
}

// Reads any parameter by its dotted path as a double. Every check below compares banks, modes,
// flags and levels through this one numeric form.
double value(const Patch& p, const std::string& path)
{
    return p.getValue(path);
}

// Builds an operator path. For example, op(2, "sync.source") gives "ops.2.sync.source".
std::string op(int n, const std::string& key)
{
    return "ops." + std::to_string(n) + "." + key;
}

// An operator counts as a carrier only when its mix level in routing A is above zero. Routing B's
// mix is not consulted here.
bool isCarrier(const Patch& p, int n)
{
    return value(p, "routing.a.mix." + std::to_string(n)) > 0.0;
}

// Counts carriers over operators 0..3, so the result lies in 0..4.
int carrierCount(const Patch& p)
{
    int count = 0;
    for (int n = 0; n < 4; ++n)
        count += isCarrier(p, n) ? 1 : 0;
    return count;
}

// True when at least one carrier reads from `bank`. A modulator on that bank does not count.
bool carrierUsesBank(const Patch& p, int bank)
{
    for (int n = 0; n < 4; ++n)
        if (isCarrier(p, n) && value(p, op(n, "bank")) == bank)
            return true;
    return false;
}

// A matrix row from `source` (a source name, or any when empty) to `dest`, with depth not 0.
bool hasRoute(const Patch& p, const std::string& source, const std::string& dest)
{
    // Scans the 16 matrix rows. A row with depth exactly 0 is skipped, so a row with the right
    // source and destination but no depth does not count as a route.
    for (int row = 0; row < 16; ++row)
    {
        const std::string prefix = "matrix." + std::to_string(row) + ".";
        if (value(p, prefix + "depth") == 0.0)
            continue;
        // An empty source accepts any row whose source index is above 0, so source index 0 never
        // matches. For example, hasRoute(p, "", "morph") accepts a row from any such source into
        // morph.
        const bool sourceOk = source.empty()
                              ? value(p, prefix + "source") > 0
                              : value(p, prefix + "source") == orvel::fm::modSourceIndex(source);
        if (sourceOk && value(p, prefix + "dest") == orvel::fm::modDestinationIndex(dest))
            return true;
    }
    return false;
}

// Returns the chord's position in the vocabulary's chord list, the number compared against
// voice.chord.type. A name not in the list gives -1.
int chordType(const std::string& name)
{
    const auto& types = orvel::fm::chordTypes();
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i].name == name)
            return static_cast<int>(i);
    return -1;
}

// Bank numbers as stored in ops.N.bank. Only the banks these tests look for are named.
enum Bank { kSawBuild = 3, kDrawbars = 5, kVowels = 6, kFormantSweep = 7, kPwm = 11, kNoise = 19 };

} // namespace

// Layer B plays a preset in the host's mode and measures its level gain on the stored patch, so
// every preset is stored as the default mode (Poly) plays it; leads keep a glide for the mono
// modes, which make them legato.
TEST(PresetFeatures, PresetsAreStoredPolyAndLeadsGlide)
{
    for (const PresetEntry& e : PresetList::legacy())
    {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(value(e.patch, "voice.mode"), 0.0);
        if (e.category == "Lead")
        {
            // Any positive glide passes; the amount is not bounded here.
            EXPECT_GT(value(e.patch, "voice.glide"), 0.0);
        }
    }
}

TEST(PresetFeatures, BassesSitLowAndNarrow)
{
    for (const PresetEntry& e : PresetList::legacy())
    {
        if (e.category != "Bass")
            continue;
        SCOPED_TRACE(e.name);
        EXPECT_LE(value(e.patch, "voice.transpose"), -12.0);
        // Matches " Wide" anywhere in the name. Only the other basses must stay chorus-free with a
        // single unison voice.
        if (e.name.find(" Wide") == std::string::npos)
        {
            EXPECT_EQ(value(e.patch, "character.chorus.mix"), 0.0);
            EXPECT_EQ(value(e.patch, "voice.unison.voices"), 1.0);
        }
    }
}

TEST(PresetFeatures, SustainedFamiliesUseUnisonChorusAndVibrato)
{
    for (const PresetEntry& e : PresetList::legacy())
    {
        if (e.category != "Strings" && e.category != "Choir")
            continue;
        SCOPED_TRACE(e.name);
        EXPECT_GE(value(e.patch, "voice.unison.voices"), 2.0);
        EXPECT_GT(value(e.patch, "character.chorus.mix"), 0.0);
        EXPECT_TRUE(hasRoute(e.patch, "lfo1", "pitch"));
        // Only carriers must attack slowly (at least 0.2), so a modulator may still attack fast.
        for (int n = 0; n < 4; ++n)
        {
            if (isCarrier(e.patch, n))
            {
                EXPECT_GE(value(e.patch, op(n, "env.attack")), 0.2) << "operator " << n;
            }
        }
    }
}

TEST(PresetFeatures, OrgansUseDrawbarStyleCarriers)
{
    for (const PresetEntry& e : PresetList::legacy())
    {
        // Covers the Organ category plus any preset whose name contains "Drawbar", whatever its
        // category.
        const bool organ = e.category == "Organ" || e.name.find("Drawbar") != std::string::npos;
        if (!organ)
            continue;
        SCOPED_TRACE(e.name);
        EXPECT_TRUE(carrierCount(e.patch) >= 3 || carrierUsesBank(e.patch, kDrawbars));
        for (int n = 0; n < 4; ++n)
            if (isCarrier(e.patch, n))
            {
                const double ratio = value(e.patch, op(n, "ratio"));
                // Each carrier ratio must be a whole multiple of 0.5. For example, 1.5 passes (3.0
                // rounds to 3.0), while 0.75 fails (1.5 rounds to 2.0).
                EXPECT_EQ(ratio * 2.0, std::round(ratio * 2.0)) << "footage of operator " << n;
            }
    }
}

TEST(PresetFeatures, BrassRaisesItsModulationIndex)
{
    for (const char* name : {"Brass Chords", "Soft Brass", "Bright Brass", "Brass Lead"})
    {
        SCOPED_TRACE(name);
        const Patch& p = patchOf(name);
        // Envelope 1 must drive the modulation index, with an attack above 0.05, so the index
        // climbs after the onset instead of starting at full.
        EXPECT_TRUE(hasRoute(p, "env1", "index"));
        EXPECT_GT(value(p, "modEnv1.attack"), 0.05);
    }
}

TEST(PresetFeatures, ChordNamesPlayTheirChords)
{
    const struct
    {
        const char* preset;
        const char* chord;
    } cases[] = {
        {"Min7 Stab", "Min7"},        {"Gospel Chord Stab", "Dom7"}, {"Sus Chord Bloom", "Sus4"},
        {"Add9 Bloom", "Add9"},       {"Quartal Cluster", "Quartal"}, {"Poly Chord Bass FM", "Fifth"},
        {"Ring Chord Monster", "Minor"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.preset);
        const Patch& p = patchOf(c.preset);
        // Compares the stored chord index with the position of the vocabulary name from the table
        // above.
        EXPECT_EQ(value(p, "voice.chord.type"), chordType(c.chord));
        // In the mono modes one key plays the whole chord, in Uni with three unison voices on
        // each of its four notes: none of them may steal another.
        EXPECT_GE(value(p, "voice.maxVoices"), 4.0 * 3.0);
    }
}

TEST(PresetFeatures, NamedFeaturesAreUsed)
{
    {
        SCOPED_TRACE("Sync Scream");
        const Patch& p = patchOf("Sync Scream");
        bool synced = false;
        for (int n = 0; n < 4; ++n)
        {
            const double source = value(p, op(n, "sync.source"));
            // Passes when some carrier takes sync from another operator. A negative source counts
            // as unsynced here, and syncing to itself does not count.
            synced = synced || (isCarrier(p, n) && source >= 0 && source != n);
        }
        EXPECT_TRUE(synced);
    }
    {
        SCOPED_TRACE("PWM Sync Lead");
        const Patch& p = patchOf("PWM Sync Lead");
        EXPECT_TRUE(carrierUsesBank(p, kPwm));
        // Operator 2 needs a sync source whether or not it is a carrier.
        EXPECT_GE(value(p, op(2, "sync.source")), 0.0);
    }
    for (const char* name : {"Vowel Pad", "Vowel Choir Wide", "Vowel Talk Lead", "Vowel Drift"})
    {
        SCOPED_TRACE(name);
        EXPECT_TRUE(carrierUsesBank(patchOf(name), kVowels));
    }
    for (const char* name : {"Formant Drift", "Formant Whale"})
    {
        SCOPED_TRACE(name);
        EXPECT_TRUE(carrierUsesBank(patchOf(name), kFormantSweep));
    }
    {
        SCOPED_TRACE("Morph Engine A/B");
        const Patch& p = patchOf("Morph Engine A/B");
        EXPECT_EQ(value(p, "routing.morphOn"), 1.0);
        EXPECT_TRUE(hasRoute(p, "", "morph"));
        // Sums routing B's four mix levels. A positive total means the morph has a B side that
        // reaches the output.
        double bMix = 0.0;
        for (int n = 0; n < 4; ++n)
            bMix += value(p, "routing.b.mix." + std::to_string(n));
        EXPECT_GT(bMix, 0.0);
    }
    {
        SCOPED_TRACE("Macro Beast");
        const Patch& p = patchOf("Macro Beast");
        int rows = 0;
        // Counts the 32 macro-map rows that name a macro above index 0 and have nonzero depth. The
        // preset must also rename its first macro and set it above 0.
        for (int row = 0; row < 32; ++row)
            if (value(p, "macroMap." + std::to_string(row) + ".macro") > 0
                && value(p, "macroMap." + std::to_string(row) + ".depth") != 0)
                ++rows;
        EXPECT_GE(rows, 4);
        EXPECT_NE(p.macroNames[0], "Macro 1");
        EXPECT_GT(value(p, "macros.0"), 0.0);
    }
    {
        SCOPED_TRACE("Tempo Morph");
        const Patch& p = patchOf("Tempo Morph");
        EXPECT_EQ(value(p, "routing.morphOn"), 1.0);
        EXPECT_EQ(value(p, "lfo2.sync"), 1.0);
        // lfo2 must be tempo-synced and must not restart on each key (keySync 0) while it moves
        // the morph.
        EXPECT_EQ(value(p, "lfo2.keySync"), 0.0);
        EXPECT_TRUE(hasRoute(p, "lfo2", "morph"));
    }
    {
        SCOPED_TRACE("Wobble Bass");
        const Patch& p = patchOf("Wobble Bass");
        EXPECT_EQ(value(p, "lfo2.sync"), 1.0);
        EXPECT_TRUE(hasRoute(p, "lfo2", "cutoff"));
    }
    {
        SCOPED_TRACE("Noise Hat");
        EXPECT_TRUE(carrierUsesBank(patchOf("Noise Hat"), kNoise));
    }
    for (const char* name : {"Ring Halo", "Ring Chord Monster"})
    {
        SCOPED_TRACE(name);
        const Patch& p = patchOf(name);
        bool ring = false;
        for (int n = 0; n < 4; ++n)
            ring = ring || (isCarrier(p, n) && value(p, op(n, "mode")) == 2.0);
        EXPECT_TRUE(ring);
    }
    for (const char* name : {"Feedback Drone", "Feedback Snarl"})
    {
        SCOPED_TRACE(name);
        const Patch& p = patchOf(name);
        bool feedback = false;
        for (int n = 0; n < 4; ++n)
            feedback = feedback || value(p, "routing.a.m." + std::to_string(5 * n)) >= 0.4;
        EXPECT_TRUE(feedback);
    }
    {
        SCOPED_TRACE("Mega Unison Digital");
        const Patch& p = patchOf("Mega Unison Digital");
        EXPECT_EQ(value(p, "voice.unison.voices"), 3.0);
        EXPECT_GE(value(p, "voice.unison.detune"), 30.0);
    }
    {
        SCOPED_TRACE("Glide Solo");
        EXPECT_GE(value(patchOf("Glide Solo"), "voice.glide"), 0.2);
    }
    {
        SCOPED_TRACE("Bit Crush Blip");
        const Patch& p = patchOf("Bit Crush Blip");
        // Either the character era above 0 or warp type 8 on operator 0 satisfies the name.
        EXPECT_TRUE(value(p, "character.era") > 0.0 || value(p, op(0, "warp.type")) == 8.0);
    }
    {
        SCOPED_TRACE("Sub Sine FM");
        const Patch& p = patchOf("Sub Sine FM");
        EXPECT_EQ(value(p, op(0, "bank")), 0.0);
        EXPECT_LE(value(p, "voice.transpose"), -12.0);
    }
}

TEST(PresetFeatures, WideVariantsKeepTheirBaseSound)
{
    // Each base is paired with its name plus " Wide". Both names must exist, or patchOf's name
    // check fails.
    for (const char* base : {"DX Growl Bass", "Wobble Bass", "FM Vibraphone", "Drawbar Organ",
                             "FM Razor Lead"})
    {
        SCOPED_TRACE(base);
        const Patch& narrow = patchOf(base);
        const Patch& wide = patchOf(std::string(base) + " Wide");
        // These sample paths must match exactly, so a Wide variant may differ in spread and unison
        // but not in routing, bank, ratio, envelope, filter or mode.
        for (const char* path : {"routing.a.mix.0", "routing.a.m.4", "ops.0.bank", "ops.1.ratio",
                                 "ops.0.env.decay", "filter.type", "voice.mode"})
            EXPECT_EQ(value(wide, path), value(narrow, path)) << path;
        // Multiplying by the boolean counts spread only when there is more than one voice. For
        // example, a wide spread of 0.8 with 3 voices gives 0.8, against 0 for a narrow 0.5 spread
        // with 1 voice.
        EXPECT_GE(value(wide, "voice.unison.spread") * (value(wide, "voice.unison.voices") > 1),
                  value(narrow, "voice.unison.spread") * (value(narrow, "voice.unison.voices") > 1));
        EXPECT_GE(value(wide, "character.chorus.spread"), value(narrow, "character.chorus.spread"));
    }
}
