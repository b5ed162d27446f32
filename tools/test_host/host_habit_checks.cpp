/*
 * Renders the plug-in offline through PluginSession and checks four edge cases of host behaviour.
 * A held chord is ended by a flood of note offs at one sample, and a chord is released during a
 * long bypass filled with other notes. An offline bounce made after live playing is compared
 * sample for sample with a fresh instance given the same state, and every parameter's texts are
 * turned back into values. All checks record into one shared CheckReport that is never reset here,
 * so each function returns the failures counted so far across every check in this file.
 */
#include "host_habit_checks.h"

#include "check_report.h"
#include "plugin_session.h"
#include "session_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace test_host
{

namespace
{

constexpr double kRate = kCheckRate;
constexpr int kBlock = kCheckBlock;
// Channel-1 keys, all below the keys that the flood notes in both checks use.
const int kChord[] = {48, 60, 64, 67};

CheckReport check;

// A session that fails to load is recorded as a failure together with the session's own reason.
bool load(PluginSession& session)
{
    check(session.loaded(), "load: " + session.error());
    return session.loaded();
}

// The messages at one sample that end the chord.
enum class Ending
{
    none,          // the chord stays held
    // 128 keys on 16 channels give 2,048 note offs, all at the same sample.
    panic,         // note offs for every key on 16 channels, note by note
    // Keys cycle as 70 + i % 40, so they cover 70 to 109 and repeat; none of them is a chord note.
    manyNotes,     // 150 note on/off pairs of other notes, then the chord's note offs
};

void addEnding(Ending ending, juce::MidiBuffer& midi, int position)
{
    // Ending::none adds nothing, so the chord is still held when the render ends.
    if (ending == Ending::panic)
    {
        for (int key = 0; key < 128; ++key)
            for (int channel = 1; channel <= 16; ++channel)
                midi.addEvent(juce::MidiMessage::noteOff(channel, key), position);
    }
    else if (ending == Ending::manyNotes)
    {
        for (int i = 0; i < 150; ++i)
        {
            midi.addEvent(juce::MidiMessage::noteOn(1, 70 + i % 40, (juce::uint8)90), position);
            midi.addEvent(juce::MidiMessage::noteOff(1, 70 + i % 40), position);
        }
        for (int n : kChord)
            midi.addEvent(juce::MidiMessage::noteOff(1, n), position);
    }
}

// 8 s: the chord at 0.05 s, its ending at 1 s (at sample 100 of its block).
StereoAudio renderChordEndedBy(const juce::String& bundle, float mix, Ending ending)
{
    PluginSession session(bundle, kRate, kBlock);
    if (!load(session))
        return {};
    session.setParameter("mix", mix);
    const int onAt = static_cast<int>(0.05 * kRate);
    const int endAt = static_cast<int>(1.0 * kRate);
    // The callback runs once per block; an event goes in the block whose range [start, start + n)
    // holds its sample, at offset sample − start. With 512-sample blocks, sample 2400 falls in the
    // block starting at 2048, at offset 352.
    return session.renderMidi(8.0, [&](int start, int n, juce::MidiBuffer& midi) {
        if (onAt >= start && onAt < start + n)
            for (int note : kChord)
                midi.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8)100), onAt - start);
        if (endAt >= start && endAt < start + n)
            addEnding(ending, midi, endAt - start);
    });
}

} // namespace

int checkPanic(const juce::String& bundle)
{
    for (const float mix : {0.0f, 1.0f})
    {
        const juce::String where = "mix " + juce::String(mix, 1) + ": ";
        const double held = tailRms(renderChordEndedBy(bundle, mix, Ending::none), 1.0);
        const double panicked = tailRms(renderChordEndedBy(bundle, mix, Ending::panic), 1.0);
        const double manyNotes = tailRms(renderChordEndedBy(bundle, mix, Ending::manyNotes), 1.0);
        std::printf("panic: %slast second rms %.5f held, %.7f after the panic, %.7f after 150 notes\n",
                    where.toRawUTF8(), held, panicked, manyNotes);
        // The held render must still be loud, which shows that the near-silent tails of the other
        // two renders come from their endings and not from a natural decay.
        check(held > 0.01, where + "the held chord still sounds at the end");
        check(panicked < 1e-4, where + "2,048 note offs at one sample end the chord");
        check(manyNotes < 1e-4, where + "the chord's note offs after 150 notes at one sample end it");
    }
    return check.failures;
}

int checkBypassFlood(const juce::String& bundle)
{
    // Bypassed from 0.5 s to 1.5 s; meanwhile 400 other notes are played and
    // released, and the chord is released at 1.4 s.
    PluginSession session(bundle, kRate, kBlock);
    if (!load(session))
        return check.failures;
    session.setParameter("mix", 0.5f);
    // When the plug-in has no bypass parameter, the check fails but the render still runs, just
    // without a bypass.
    auto* bypass = session.plugin().getBypassParameter();
    check(bypass != nullptr, "the host sees a bypass parameter");
    const int onAt = static_cast<int>(0.05 * kRate);
    const int releaseAt = static_cast<int>(1.4 * kRate);
    const int bypassFrom = static_cast<int>(0.5 * kRate);
    const int bypassTo = static_cast<int>(1.5 * kRate);
    int others = 0;
    const StereoAudio audio = session.renderMidi(8.0, [&](int start, int n, juce::MidiBuffer& midi) {
        if (bypass != nullptr)
            bypass->setValueNotifyingHost(start >= bypassFrom && start < bypassTo ? 1.0f : 0.0f);
        if (onAt >= start && onAt < start + n)
            for (int note : kChord)
                midi.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8)100), onAt - start);
        // Floods only blocks that lie wholly between the bypass start and the chord's release: up
        // to 20 pairs per block, each note on at offset i and its note off at i + 1, until 400 are
        // reached. The keys run from 72 to 111.
        if (start >= bypassFrom && start + n <= releaseAt)
            for (int i = 0; i < 20 && others < 400; ++i, ++others)
            {
                const int key = 72 + others % 40;
                midi.addEvent(juce::MidiMessage::noteOn(1, key, (juce::uint8)80), i);
                midi.addEvent(juce::MidiMessage::noteOff(1, key), i + 1);
            }
        if (releaseAt >= start && releaseAt < start + n)
            for (int note : kChord)
                midi.addEvent(juce::MidiMessage::noteOff(1, note), releaseAt - start);
    });
    const double tail = tailRms(audio, 1.0);
    std::printf("flood: %d other notes during the bypass, last second rms %.7f\n", others, tail);
    // Fewer than 400 means the flood window held fewer than 20 full blocks.
    check(others == 400, "400 other notes played during the bypass");
    check(tail < 1e-4, "the chord released during a bypass full of releases has died away");
    return check.failures;
}

int checkBounceAfterPlaying(const juce::String& bundle)
{
    for (const float mix : {1.0f, 0.5f})
    {
        const juce::String where = "mix " + juce::String(mix, 1) + ": ";
        PluginSession played(bundle, kRate, kBlock);
        if (!load(played))
            return check.failures;
        // Played live: one preset, then another with notes held across the
        // change, a knob moved.
        played.setParameter("layer_b", 0.1f);
        played.setParameter("mix", 0.8f);
        played.render({{0.05, 62, 110}, {0.6, 55, 90}}, 1.0);
        played.setParameter("layer_b", 0.3f);
        played.setParameter("mix", mix);
        played.setParameter("volume", 0.6f);
        played.render({{0.2, 62, 0}, {0.4, 67, 100}}, 1.5);
        juce::MemoryBlock state;
        // The state is taken after the live playing. The same instance is then released, set to
        // non-realtime and prepared again before its bounce, as a host does before an offline
        // bounce.
        played.plugin().getStateInformation(state);

        std::vector<NoteEvent> chord;
        for (int note : kChord)
        {
            chord.push_back({0.0, note, 100});
            chord.push_back({1.0, note, 0});
        }
        played.plugin().releaseResources();
        played.plugin().setNonRealtime(true);
        played.plugin().prepareToPlay(kRate, kBlock);
        const StereoAudio afterPlaying = played.render(chord, 1.5);

        PluginSession fresh(bundle, kRate, kBlock, true);
        if (!load(fresh))
            return check.failures;
        fresh.plugin().setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        const StereoAudio expected = fresh.render(chord, 1.5);

        // first ends at the first sample where either channel differs, or at the shorter length
        // when all samples agree; it is shown in the failure text.
        size_t first = 0;
        while (first < expected.left.size() && first < afterPlaying.left.size()
               && expected.left[first] == afterPlaying.left[first] && expected.right[first] == afterPlaying.right[first])
            ++first;
        std::printf("bounce after playing: %sidentical for %zu of %zu samples, rms %.4f\n", where.toRawUTF8(), first,
                    expected.left.size(), rms(expected));
        check(identical(afterPlaying, expected),
              where + "the bounce after playing equals a fresh instance's from sample 0 (they part at sample "
                  + juce::String(static_cast<juce::int64>(first)) + ")");
        check(rms(expected) > 0.01, where + "the bounce is audible");
    }
    return check.failures;
}

int checkTypedText(const juce::String& bundle)
{
    PluginSession session(bundle, kRate, kBlock);
    if (!load(session))
        return check.failures;
    auto& parameters = session.plugin().getParameters();
    check(parameters.size() >= 27, "the plug-in's 27 parameters");
    const float continuous[] = {0.0f, 0.004f, 0.125f, 0.126f, 0.3f, 0.5f, 0.7f, 0.995f, 1.0f};
    int texts = 0;
    // Only the first 27 parameters are walked, fewer if the plug-in has fewer.
    for (int index = 0; index < std::min(27, parameters.size()); ++index)
    {
        auto* p = parameters[index];
        const juce::String name = p->getName(100);
        const int steps = p->getNumSteps();
        const bool choice = p->isDiscrete();
        std::vector<float> values;
        if (choice)
            for (int i = 0; i < steps; ++i)
                values.push_back(float(i) / float(steps - 1));
        else
            values.assign(std::begin(continuous), std::end(continuous));
        for (const float v : values)
        {
            const juce::String text = p->getText(v, 1024);
            const float back = p->getValueForText(text);
            ++texts;
            // Discrete values must come back exactly; continuous ones may drift by up to 0.005,
            // but the text shown for the value read back must still match.
            check(std::fabs(back - v) <= (choice ? 1e-6f : 0.005f),
                  name + ": '" + text + "' reads back as " + juce::String(back) + ", not " + juce::String(v));
            check(p->getText(back, 1024) == text, name + ": '" + text + "' shows as '" + p->getText(back, 1024) + "'");
        }
        // Text that is no value keeps the value.
        p->setValueNotifyingHost(values[values.size() / 2]);
        // The value is read back after setting, because the parameter may hold it in a form that
        // differs from the value that was set.
        const float now = p->getValue();
        for (const char* nonsense : {"loud", "50 dB", "?"})
            check(p->getValueForText(nonsense) == now, name + ": '" + nonsense + "' keeps the value");
    }
    // What users type.
    struct Typed
    {
        const char* id;
        const char* text;
        float value;
    };
    // Each typed text must give this normalised value to within 1e-5.
    const Typed typed[] = {{"tone", "50", 0.5f},          {"bow", "25", 0.25f},      {"b_amount", "50 %", 0.5f},
                           {"register", "4'", 1.0f},      {"mix", "B", 1.0f},        {"b_pitch", "+7", 0.75f},
                           {"mode", "Uni", 0.5f},         {"dir_len", "+", 1.0f},    {"decay", "20 ms", 0.0f}};
    for (const auto& t : typed)
    {
        auto* p = session.findParameter(t.id);
        check(p != nullptr, juce::String(t.id) + ": found");
        if (p != nullptr)
            check(std::fabs(p->getValueForText(t.text) - t.value) < 1e-5f,
                  juce::String(t.id) + ": '" + t.text + "' gives " + juce::String(p->getValueForText(t.text)));
    }
    std::printf("typed: %d value texts read back over %d parameters\n", texts, std::min(27, parameters.size()));
    return check.failures;
}

} // namespace test_host
