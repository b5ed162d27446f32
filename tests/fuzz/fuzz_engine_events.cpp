// Feeds an engine arbitrary event sequences (raw note numbers, velocities,
// times, override slots and values, patch overrides, new patches) between
// short renders. The output must stay finite and below 2.0 in magnitude, and
// nothing may read or write out of bounds or leak.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fm/engine.h"
#include "fm/patch/param_registry.h"
#include "fm/patch/patch.h"

namespace {

using namespace orvel::fm;

// Reads the fuzz input front to back; past the end every byte reads as 0, so an input of any
// length yields a full sequence of values without reading beyond the buffer.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;

    bool more() const { return pos < size; }
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    int32_t int32()
    {
        uint32_t v = 0;
        // Big-endian: bytes 00 00 01 02 give 258.
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | byte();
        return static_cast<int32_t>(v);
    }
    // Mostly ordinary numbers, sometimes raw bit patterns (NaN, infinities).
    double number(double scale)
    {
        const uint8_t kind = byte();
        // A kind below 200 (200 of the 256 values) maps one more byte linearly onto [-scale,
        // scale]: 0 gives -scale, 255 gives +scale, 128 gives about +0.004 scale.
        if (kind < 200)
            return (byte() / 255.0 * 2.0 - 1.0) * scale;
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = (bits << 8) | byte();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
};

// Returns a heap patch that the caller owns: it is deleted here when the engine refuses it, and
// otherwise comes back through takeRetiredPatch. It starts from the default and changes 0 to 23
// entries.
Patch* randomPatch(Reader& in)
{
    const ParamRegistry& reg = ParamRegistry::get();
    auto* p = new Patch(Patch::makeDefault());
    const int changes = in.byte() % 24;
    for (int i = 0; i < changes; ++i) {
        // The two bytes give 0 to 511, wrapped by the entry count, so entries past the first 256
        // can be picked too.
        const ParamInfo& info = reg.entries[static_cast<size_t>(in.byte() * 2 + in.byte() % 2) % reg.entries.size()];
        if (info.kind == ParamKind::Text)
            continue;
        const uint8_t how = in.byte();
        if (how < 16) {
            // Raw values: the engine must repair them when it installs the patch.
            p->values[static_cast<size_t>(info.slot)] = in.number(1e6);
            continue;
        }
        // Maps how onto the entry's range: how 255 gives maxValue, and how 16 lies 16/255 of the
        // way up from minValue.
        const double x = info.minValue + how / 255.0 * (info.maxValue - info.minValue);
        p->values[static_cast<size_t>(info.slot)] = info.clampValue(x);
    }
    return p;
}

void fillOverrides(Reader& in, ParamOverride* list, int capacity)
{
    const int32_t slots = ParamRegistry::numericCount();
    for (int i = 0; i < capacity && in.more(); ++i) {
        const uint8_t how = in.byte();
        // Half the slots come from (0..511) mod (count + 8) - 4, which also reaches the four slot
        // numbers below and above the numeric range, from -4 to count + 3; the rest are any 32-bit
        // value.
        list[i].slot = how < 128 ? (in.byte() * 2 + in.byte() % 2) % (slots + 8) - 4 : in.int32();
        list[i].value = in.number(64.0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    // Engines are costly to build, so one per sample rate lives across inputs;
    // each input starts with a reset, the default controls and a new patch.
    static Engine* engines[4] = {};
    const double rates[] = {32000.0, 44100.0, 48000.0, 96000.0};
    const int which = in.byte() % 4;
    const double rate = rates[which];
    // Each rate's engine is built on the first input that picks it and is then reused.
    if (engines[which] == nullptr)
        engines[which] = new Engine(rate, Patch::makeDefault());
    Engine& engine = *engines[which];
    {
        Event e;
        e.type = Event::Reset;
        engine.postEvent(e);
        e = Event{};
        e.type = Event::Sustain;
        engine.postEvent(e);
        e = Event{};
        e.type = Event::PitchBend;
        engine.postEvent(e);
        // Reuses the event just posted with only its type changed, so the mod wheel gets the same
        // default value as the bend.
        e.type = Event::ModWheel;
        engine.postEvent(e);
        e = Event{};
        e.type = Event::Transport;
        e.tempo = 120.0;
        e.hasPosition = true;
        engine.postEvent(e);
        e = Event{};
        e.type = Event::RenderSettings;
        e.hasSmoothSync = true;
        e.hasVoiceGain = true;
        e.voiceGain = 0.35;
        engine.postEvent(e);
        e = Event{};
        e.type = Event::SetPatch;
        e.patch = randomPatch(in);
        // A refused patch stays with this code and is deleted here; an accepted one belongs to the
        // engine until it is retired.
        if (!engine.postEvent(e))
            delete e.patch;
        // One input in two sets an 88000 limit, the other sets 0.
        engine.hqRateLimit = in.byte() % 2 ? 88000.0 : 0.0;
        // A zero-frame call with null buffers writes no audio; it comes after the setup events and
        // before compile().
        engine.process(nullptr, nullptr, 0, 0.0);
        engine.compile();
    }

    std::vector<float> left(256);
    std::vector<float> right(256);
    int blocks = 0;
    double time = 0.0;
    while (in.more() && blocks < 6) {
        Event e;
        // Any of 14 raw type codes, resets and patch changes among them, can arrive mid-stream.
        e.type = static_cast<uint8_t>(in.byte() % 14);
        e.timed = in.byte() % 3 == 0;
        // Times jitter up to 0.02 s either side of the current time, so some lie in the past, and
        // a raw number can make them NaN.
        e.time = time + in.number(0.02);
        e.hasNote = in.byte() % 4 != 0;
        // One note in eight is a raw number up to ±300 or a NaN or infinity; the rest are 30 to
        // 89.
        e.note = in.byte() % 8 == 0 ? in.number(300.0) : 30 + in.byte() % 60;
        e.velocity = in.byte() % 8 == 0 ? in.number(200.0) : in.byte() % 128;
        e.accent = in.byte() % 2;
        e.slide = in.byte() % 2;
        e.hasStep = in.byte() % 2;
        e.step = in.number(2.0);
        const uint8_t overrides = in.byte();
        if (overrides < 64) {
            e.overrideCount = overrides % 40;
            fillOverrides(in, e.overrides, Event::kMaxOverrides);
        }
        e.value = in.number(2.0);
        // The remainder keeps the sign of the int8, so indices run from -11 to 11; byte 250 is -6
        // and stays -6.
        e.macroIndex = static_cast<int8_t>(in.byte()) % 12;
        e.sustainDown = in.byte() % 2;
        e.tempo = in.number(300.0);
        e.hasPosition = in.byte() % 2;
        e.position = in.number(10.0);
        if (e.type == Event::PatchOverrides) {
            e.patchOverrideCount = in.byte() % 20;
            fillOverrides(in, e.patchOverrides, Event::kMaxPatchOverrides);
        }
        e.hasVoiceGain = in.byte() % 4 == 0;
        e.voiceGain = in.number(1.0);
        e.hasSmoothSync = in.byte() % 2;
        e.smoothSync = in.byte() % 2;

        // Read for every event, even SetPatch, which always goes through postEvent.
        const uint8_t route = in.byte() % 4;
        if (e.type == Event::SetPatch) {
            e.patch = randomPatch(in);
            if (!engine.postEvent(e))
                delete e.patch;
        } else if (route == 0) {
            // Route 0, one case in four, uses the timed queue.
            engine.addTimedEvent(e);
        } else {
            engine.postEvent(e);
        }

        if (in.byte() % 3 == 0) {
            const int n = 1 + in.byte() % 64;
            engine.process(left.data(), right.data(), n, time);
            // For example, 64 frames at 32000 Hz move time on by 0.002 s.
            time += n / rate;
            ++blocks;
            // Written as !(|x| <= 2) so that a NaN, which fails every comparison, traps as well as
            // a large value does.
            for (int i = 0; i < n; ++i)
                if (!(std::fabs(left[static_cast<size_t>(i)]) <= 2.0f) || !(std::fabs(right[static_cast<size_t>(i)]) <= 2.0f))
                    __builtin_trap();
            // Patches the engine has let go are handed back and deleted after each block.
            while (Patch* p = engine.takeRetiredPatch())
                delete p;
        }
    }
    // A last 32-frame render runs even when no block was rendered, and its retired patches are
    // freed too.
    engine.process(left.data(), right.data(), 32, time);
    while (Patch* p = engine.takeRetiredPatch())
        delete p;
    // Whatever is still queued is applied by the next input's reset.
    return 0;
}
