// Note allocation of the engine: chords, unison, accent, per-note overrides,
// poly, mono and legato note handling, the sustain pedal and voice stealing.

#include <algorithm>
#include <climits>
#include <cmath>

#include "fm/engine.h"
#include "fm/patch/param_registry.h"
#include "fm/patch/vocabulary.h"

namespace orvel::fm {

namespace {

constexpr int kMaxEntries = 24; // 8 chord notes times 3 unison voices

bool contains(const std::vector<Voice*>& list, const Voice* v)
{
    return std::find(list.begin(), list.end(), v) != list.end();
}

void removeKey(std::vector<int32_t>& stack, int32_t key)
{
    stack.erase(std::remove(stack.begin(), stack.end(), key), stack.end());
}

} // namespace

// Returns the sorted offsets of the chord with each inversion step applied. A positive step moves
// the lowest note up an octave; a negative step moves the highest note down an octave. For
// example, offsets {0, 4, 7} give {4, 7, 12} at inversion 1 and {−5, 0, 4} at −1. Only the first
// eight intervals are kept, and a single note is never inverted.
ChordNotes chordNotes(int32_t chordType, int32_t inversion)
{
    const auto& types = chordTypes();
    if (chordType < 0 || chordType >= static_cast<int32_t>(types.size()))
        chordType = 0;
    const auto& intervals = types[static_cast<size_t>(chordType)].intervals;
    ChordNotes c;
    for (int32_t interval : intervals) {
        if (c.count == 8)
            break;
        c.offsets[c.count++] = interval;
    }
    const int32_t inv = std::min(3, std::max(-3, inversion));
    const int32_t k = inv < 0 ? -inv : inv;
    int32_t* first = c.offsets;
    int32_t* last = c.offsets + c.count;
    std::sort(first, last);
    for (int32_t t = 0; t < k && c.count > 1; ++t) {
        if (inv > 0) {
            const int32_t lowest = c.offsets[0];
            std::rotate(first, first + 1, last);
            c.offsets[c.count - 1] = lowest + 12;
        } else {
            const int32_t highest = c.offsets[c.count - 1];
            std::rotate(first, last - 1, last);
            c.offsets[0] = highest - 12;
        }
        std::sort(first, last);
    }
    return c;
}

// The fade length is 20 ms of internal-rate samples, at least one: 960 at 48 kHz.
double Engine::fadeSamples() const
{
    return std::max(1.0, static_cast<double>(wrapToUint32(internalRate * 0.02)));
}

// Fades out enough sounding voices that busy + n stays within limit, then lists n voices to start.
// Each victim is the one with the smallest age that is not fading, taking unheld voices before
// held ones. For example, with limit 8, 7 busy voices and n = 3, two victims fade.
void Engine::stealVoices(int32_t n, int32_t limit)
{
    stealList.clear();
    const int32_t fade = static_cast<int32_t>(fadeSamples());

    int32_t busy = 0;
    for (const auto& v : voices)
        if (v->active && v->fadeRemaining == 0)
            ++busy;

    for (int32_t t = busy + n - limit; t > 0; --t) {
        Voice* victim = nullptr;
        for (const auto& v : voices)
            if (v->active && v->fadeRemaining == 0 && !v->held && (victim == nullptr || v->age < victim->age))
                victim = v.get();
        if (victim == nullptr)
            for (const auto& v : voices)
                if (v->active && v->fadeRemaining == 0 && (victim == nullptr || v->age < victim->age))
                    victim = v.get();
        if (victim == nullptr)
            break;
        victim->fadeRemaining = fade;
        victim->fadeLength = fade;
        victim->held = false;
    }

    // Free voices are taken first, in list order.
    for (const auto& v : voices)
        if (!v->active && static_cast<int32_t>(stealList.size()) < n)
            stealList.push_back(v.get());

    // Short of free voices, the voice nearest the end of its fade is cut short, then any voice not
    // yet listed. n is at most 24, so a voice not yet listed exists whenever the engine holds more
    // than 24 voices.
    while (static_cast<int32_t>(stealList.size()) < n) {
        Voice* next = nullptr;
        for (const auto& v : voices)
            if (v->fadeRemaining != 0 && !contains(stealList, v.get())
                && (next == nullptr || v->fadeRemaining < next->fadeRemaining))
                next = v.get();
        if (next == nullptr)
            for (const auto& v : voices)
                if (!contains(stealList, v.get())) {
                    next = v.get();
                    break;
                }
        if (next->active)
            next->stop();
        stealList.push_back(next);
    }
}

// Builds one start record per chord note and unison voice. In poly mode (0) each record goes to a
// stolen voice. In the other modes the records take over the mono voices: they are retuned in
// place when their count matches, otherwise they are restarted gliding from the old pitch.
void Engine::noteOn(int32_t key, double velocity, bool accent, bool slide, const ParamOverride* overrides,
                    int32_t overrideCount, double step)
{
    const Patch* p = patch.get();
    const RouteTable* routes = &routeTable;
    // A note with overrides plays a copy of the current patch with the overrides written over it,
    // compiled into the scratch routes.
    if (overrideCount >= 0) {
        overrideCount = std::min(overrideCount, static_cast<int32_t>(Event::kMaxOverrides));
        applyOverrides(overrides, overrideCount, scratchPatch);
        compileRoutes(scratchPatch, scratchRoutes);
        p = &scratchPatch;
        routes = &scratchRoutes;
    } else {
        overrides = nullptr;
        overrideCount = -1;
    }
    const int32_t* idx = ParamIndex::get();
    const double* pv = p->values.data();
    auto value = [&](int position) { return pv[idx[position]]; };

    noteCounter += 1.0;
    // Velocity is scaled by 1 + accent and capped at 2.0: accent 0.5 and velocity 1.0 give 1.5.
    if (accent)
        velocity = std::min((value(ParamIndex::voiceAccent) + 1.0) * velocity, 2.0);

    const ChordNotes chord = chordNotes(static_cast<int32_t>(value(ParamIndex::voiceChordType)),
                                        static_cast<int32_t>(value(ParamIndex::voiceChordInversion)));
    const int32_t unison = std::min(3, std::max(1, static_cast<int32_t>(value(ParamIndex::voiceUnisonVoices))));
    const double unisonDetune = value(ParamIndex::voiceUnisonDetune);
    const double unisonSpread = value(ParamIndex::voiceUnisonSpread);
    const double humanize = value(ParamIndex::voiceHumanizeDetune);
    const double strum = value(ParamIndex::voiceChordStrum);
    const bool randomPhase = unison >= 2 && value(ParamIndex::voiceUnisonPhaseRand) != 0.0;

    VoiceStart entries[kMaxEntries];
    int32_t count = 0;
    for (int32_t j = 0; j < chord.count; ++j) {
        for (int32_t u = 0; u < unison; ++u) {
            // g spreads the unison voices evenly over −1..1: three voices get −1, 0, 1; two get
            // −1, 1; one gets 0.
            const double g = unison < 2 ? 0.0 : 2.0 * u / (unison - 1) - 1.0;
            const double h = humanize > 0.0 ? drawRandom() * humanize : 0.0;
            VoiceStart& rec = entries[count++];
            rec.note = key + chord.offsets[j];
            rec.detune = g * unisonDetune * 0.5 + h;
            rec.pan = g * unisonSpread;
            rec.unisonPosition = g;
            rec.chordPosition = chord.count < 2 ? 0.0 : static_cast<double>(j) / (chord.count - 1);
            rec.strum = j * strum;
            rec.randomPhase = randomPhase;
        }
    }
    // The gain keeps the summed level constant in power: three chord notes with two unison voices
    // each give 6 entries and a gain of 1/√6 ≈ 0.408.
    const double gain = 1.0 / std::sqrt(static_cast<double>(count));
    for (int32_t i = 0; i < count; ++i) {
        VoiceStart& rec = entries[i];
        rec.patch = p;
        rec.routes = routes;
        rec.overrides = overrides;
        rec.overrideCount = overrideCount;
        rec.key = key;
        rec.velocity = velocity;
        rec.accent = accent ? 1.0 : 0.0;
        rec.slide = slide ? 1.0 : 0.0;
        rec.step = step;
        rec.gain = gain;
    }

    const int32_t mode = static_cast<int32_t>(value(ParamIndex::voiceMode));
    const int32_t maxVoices = static_cast<int32_t>(value(ParamIndex::voiceMaxVoices));
    // (Installed patches obey the value rule and integer overrides pass it, so
    // these conversions stay inside their ranges.)

    if (mode == 0) {
        // A held voice already on this key is released before the new note starts.
        for (const auto& v : voices)
            if (v->active && v->held && v->key == key)
                v->release();
        stealVoices(count, maxVoices);
        for (int32_t i = 0; i < count; ++i) {
            VoiceStart& rec = entries[i];
            rec.legato = false;
            rec.useSlideTime = false;
            rec.glide = false;
            rec.glideFrom = 0.0;
            stealList[static_cast<size_t>(i)]->start(rec);
        }
        // Voices of a poly note are no longer the mono voices, even when the
        // patch was mono a moment ago.
        monoVoices.erase(std::remove_if(monoVoices.begin(), monoVoices.end(),
                                        [&](Voice* v) { return contains(stealList, v); }),
                         monoVoices.end());
        return;
    }

    // The key moves to the top of the note stack; noteOff returns to the keys below it.
    removeKey(noteStack, key);
    noteStack.push_back(key);

    soundingList.clear();
    bool anyHeld = false;
    for (Voice* v : monoVoices)
        if (v->active && v->fadeRemaining == 0) {
            soundingList.push_back(v);
            anyHeld = anyHeld || v->held;
        }
    // Legato mode glides without retriggering while a mono voice is held; a slide does so whenever
    // something sounds.
    const bool legatoMove = (mode == 2 && anyHeld) || (slide && !soundingList.empty());

    // When as many mono voices sound as there are records, each is restarted in place from its
    // current pitch.
    if (static_cast<int32_t>(soundingList.size()) == count) {
        for (int32_t i = 0; i < count; ++i) {
            Voice* v = soundingList[static_cast<size_t>(i)];
            VoiceStart& rec = entries[i];
            rec.randomPhase = false;
            rec.legato = legatoMove;
            rec.useSlideTime = slide;
            rec.glide = true;
            rec.glideFrom = v->currentPitch;
            v->start(rec);
        }
        monoVoices.assign(soundingList.begin(), soundingList.end());
        return;
    }

    // base is the first voice's root as it currently sounds. For example, a voice on key 60
    // playing offset +4 at pitch 64 gives 60; a new record at key 62 with offset +7 then glides
    // from 67.
    double base = 0.0;
    const bool hadSounding = !soundingList.empty();
    if (hadSounding) {
        const Voice* first = soundingList.front();
        base = first->currentPitch - (first->notePitch - first->key);
        const int32_t fade = static_cast<int32_t>(fadeSamples());
        for (Voice* v : soundingList) {
            v->fadeRemaining = fade;
            v->fadeLength = fade;
            v->held = false;
        }
    }
    // The limit is at least count, so a mono note always gets all its voices. The old voices are
    // fading and no longer count as busy.
    stealVoices(count, std::max(count, maxVoices));
    for (int32_t i = 0; i < count; ++i) {
        VoiceStart& rec = entries[i];
        rec.legato = false;
        rec.useSlideTime = slide;
        rec.glide = hadSounding;
        rec.glideFrom = hadSounding ? rec.note - key + base : 0.0;
        stealList[static_cast<size_t>(i)]->start(rec);
    }
    monoVoices.assign(stealList.begin(), stealList.end());
}

// While the pedal is down, the key is only recorded, INT_MIN standing for a keyless off. Otherwise
// keyless offs release every held voice. A keyed off releases that key's poly voices and, in mono
// modes, returns to the next key on the stack or releases the mono voices.
void Engine::noteOff(bool hasNote, int32_t key)
{
    if (sustain) {
        const int32_t k = hasNote ? key : INT_MIN;
        if (std::find(sustainedKeys.begin(), sustainedKeys.end(), k) != sustainedKeys.end())
            return;
        // Keys outside 0..127 match no voice and all act alike on replay: one
        // of them is kept, so the list never outgrows its reserve.
        auto outside = [](int32_t x) { return x != INT_MIN && (x < 0 || x > 127); };
        if (outside(k) && std::any_of(sustainedKeys.begin(), sustainedKeys.end(), outside))
            return;
        sustainedKeys.push_back(k);
        return;
    }

    const int32_t mode = static_cast<int32_t>(patch->values[static_cast<size_t>(ParamIndex::get()[ParamIndex::voiceMode])]);
    heldMonoList.clear();
    for (Voice* v : monoVoices)
        if (v->active && v->held)
            heldMonoList.push_back(v);

    if (!hasNote) {
        noteStack.clear();
        for (const auto& v : voices)
            if (v->active && v->held)
                v->release();
        return;
    }

    // Held mono voices are left to the mono logic below.
    for (const auto& v : voices)
        if (v->active && v->held && v->key == key && !contains(heldMonoList, v.get()))
            v->release();
    removeKey(noteStack, key);

    if (heldMonoList.empty())
        return;
    if (mode != 0) {
        if (noteStack.empty()) {
            for (Voice* v : heldMonoList)
                v->release();
            return;
        }
        const int32_t top = noteStack.back();
        const Voice* first = heldMonoList.front();
        if (top != first->key) {
            // The replayed note carries no accent, slide or overrides. Its velocity is capped at
            // 1.0, below the 2.0 an accent allows.
            const double velocity = std::min(first->velocity, 1.0);
            const double step = first->step;
            // noteOn pushes the key again, so it is popped here to avoid a duplicate.
            noteStack.pop_back();
            noteOn(top, velocity, false, false, nullptr, -1, step);
        }
        return;
    }
    // Mono voices left over after the patch turned poly are released only by their own key.
    if (key == heldMonoList.front()->key) {
        noteStack.clear();
        for (Voice* v : heldMonoList)
            v->release();
    }
}

// Keys are replayed only when the pedal goes from down to up. sustain is already false by then, so
// noteOff releases the keys instead of recording them again.
void Engine::setSustain(bool down)
{
    const bool wasDown = sustain;
    sustain = down;
    if (!wasDown || down)
        return;
    // The list is handed over by copy so that it keeps its reserved capacity.
    replayKeys.assign(sustainedKeys.begin(), sustainedKeys.end());
    sustainedKeys.clear();
    for (int32_t k : replayKeys)
        noteOff(k != INT_MIN, k);
}

} // namespace orvel::fm
