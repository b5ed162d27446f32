// A headless VST3 host for the built plug-in: loads the bundle through JUCE's
// VST3 hosting and checks what a DAW sees (parameters, rendered audio), or
// renders a short demo to a WAV file.
//
//   orvel_test_host parameters <bundle>   the host parameters and their texts
//   orvel_test_host render <bundle>       a chord: audible, finite, under full scale
//   orvel_test_host mix <bundle>          layer A alone, mix 0.5 and mix 1
//   orvel_test_host repeat <bundle>       the same MIDI and settings twice: same audio
//   orvel_test_host bypass <bundle>       a key released while bypassed does not hang
//   orvel_test_host panic <bundle>        2,048 note offs at one sample end a held chord
//   orvel_test_host flood <bundle>        a release after hundreds during a bypass ends the chord
//   orvel_test_host typed <bundle>        every parameter reads its own texts back
//   orvel_test_host lifecycles <bundle>   30 instances destroyed while layer B work runs
//   orvel_test_host bounce <bundle>       two offline renders right after loading: same audio
//   orvel_test_host replay <bundle>       a bounce after playing equals a fresh instance's
//   orvel_test_host midi <bundle>         controllers mapped in the MIDI settings move parameters
//   orvel_test_host state <bundle>        a saved state reopens with everything, sound included
//   orvel_test_host legacy <bundle>       an older state's layer B preset is found by name
//   orvel_test_host refused <bundle>      corrupt, foreign or deep state blobs change
//                                         nothing; one full of references is read
//                                         at once; a deep settings file is refused
//   orvel_test_host demo <bundle> <wav> [mix]
//                                         a few bars of chords into a WAV file
//   orvel_test_host editor <bundle> [png] [theme]
//                                         the editor opened, resized and closed
//                                         20 times on the X display, with a
//                                         screenshot of the screen into png,
//                                         then closed right after resizes;
//                                         with a theme name, that theme is
//                                         saved as the user's first
//   orvel_test_host learn <bundle> [png]  MIDI learn and forget through the
//                                         editor's right-click menu, driven
//                                         by synthesized X input
//   orvel_test_host flow <bundle> [png]   picker, MUTATE, UNDO, RESET and a
//                                         user preset through the editor,
//                                         each step's render compared
//
// Exit code 0 when every check passes; each failed check prints one line.
//
// Threads: the main thread only.

#include "editor_check.h"
#include "gui_checks.h"
#include "host_habit_checks.h"
#include "lifecycle_checks.h"
#include "check_report.h"
#include "plugin_session.h"
#include "session_state.h"
#include "state_checks.h"
#include "support/x11_guard.h"

#include "processor/plugin/number_text.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

namespace
{

using test_host::NoteEvent;
using test_host::PluginSession;
using test_host::StereoAudio;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

test_host::CheckReport check;

// What a host must see for each of the instrument's parameters, in order.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    float defaultValue;        // normalised
    const char* defaultText;
};

const ExpectedParameter kExpected[] = {
    {"register", "Register", 0.7f, "70"},
    {"bow", "Bow", 0.2f, "20"},
    {"glass", "Glass", 0.0f, "0"},
    {"tone", "Tone", 0.45f, "45"},
    {"ensemble", "Ensemble", 0.7f, "70"},
    {"swell", "Attack", 0.15f, "15"},
    {"decay", "Decay", 0.3f, "30"},
    {"sustain", "Sustain", 1.0f, "100"},
    {"release", "Release", 0.4f, "40"},
    {"motion", "Motion", 0.2f, "20"},
    {"space", "Space", 0.35f, "35"},
    {"volume", "Volume", 0.7f, "70"},
    {"mix", "Mix", 0.0f, "0"},
    {"b_attack", "B Attack", 0.5f, "50"},
    {"b_decay", "B Decay", 0.5f, "50"},
    {"b_sustain", "B Sustain", 0.5f, "50"},
    {"b_release", "B Release", 0.5f, "50"},
    {"b_pitch", "B Pitch", 0.5f, "0"},
    {"octave", "Octave", 0.5f, "0"},
    {"mode", "Mode", 1.0f, "Poly"},
    {"layer_b", "Layer B", -1.0f, "Warm Blanket"},  // default depends on the preset list
    {"b_amount", "Mutate amount", 0.3f, "30 %"},
    {"dir_bright", "Mutate bright", 0.5f, "off"},
    {"dir_len", "Mutate len", 0.5f, "off"},
    {"dir_move", "Mutate move", 0.5f, "off"},
    {"dir_aggr", "Mutate aggr", 0.5f, "off"},
    {"dir_dirt", "Mutate dirt", 0.5f, "off"},
};

// The plug-in's 27, the wrapper's bypass and 16 channels x 130 controller
// parameters (128 controllers, aftertouch, pitch bend).
constexpr int kExpectedParameterCount = 27 + 1 + 16 * 130;

int checkParameters(PluginSession& session)
{
    auto& params = session.plugin().getParameters();
    check(params.size() == kExpectedParameterCount,
          "parameter count " + juce::String(params.size()) + ", expected " + juce::String(kExpectedParameterCount));

    int index = 0;
    for (const auto& e : kExpected)
    {
        if (index >= params.size())
            break;
        auto* p = params[index];
        const juce::String where = juce::String("parameter ") + juce::String(index) + " (" + e.id + ")";
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(p);
        check(hosted != nullptr && hosted->getParameterID() == PluginSession::vst3IdFor(e.id), where + ": VST3 id");
        check(p->getName(100) == e.name, where + ": name '" + p->getName(100) + "'");
        if (e.defaultValue >= 0.0f)
            check(std::fabs(p->getDefaultValue() - e.defaultValue) < 1e-6f,
                  where + ": default " + juce::String(p->getDefaultValue()));
        check(p->getText(p->getDefaultValue(), 100) == e.defaultText,
              where + ": default text '" + p->getText(p->getDefaultValue(), 100) + "'");
        check(p->isAutomatable(), where + ": automatable");
        ++index;
    }

    // Beyond the 27: the wrapper's bypass, then the controller parameters,
    // which hosts do not automate.
    int automatable = 0;
    for (auto* p : params)
        automatable += p->isAutomatable() ? 1 : 0;
    check(automatable == 28, "automatable parameters " + juce::String(automatable) + ", expected 28");
    check(session.plugin().getBypassParameter() != nullptr, "the host sees a bypass parameter");

    // Knob texts round halves up.
    if (auto* reg = session.findParameter("register"))
    {
        const std::pair<float, const char*> texts[] = {
            {0.004f, "0"}, {0.126f, "13"}, {0.125f, "13"}, {0.625f, "63"}, {1.0f, "100"}};
        for (const auto& [value, text] : texts)
            check(reg->getText(value, 100) == text,
                  "register text at " + juce::String(value) + ": '" + reg->getText(value, 100) + "'");
    }
    if (auto* mode = session.findParameter("mode"))
    {
        check(mode->getText(0.0f, 100) == "Mono", "mode text at 0");
        check(mode->getText(0.5f, 100) == "Uni", "mode text at 0.5");
    }
    if (auto* pitch = session.findParameter("b_pitch"))
        check(pitch->getText(1.0f, 100) == "+12", "b_pitch text at 1");
    return check.failures;
}

std::vector<NoteEvent> chord(double on, double off, std::initializer_list<int> notes, int velocity = 100)
{
    std::vector<NoteEvent> events;
    for (int n : notes)
    {
        events.push_back({on, n, velocity});
        events.push_back({off, n, 0});
    }
    return events;
}

struct Measure
{
    bool finite = true;
    float peak = 0.0f;
    double rms = 0.0;
};

Measure measure(const StereoAudio& a)
{
    Measure m;
    double sum = 0.0;
    for (size_t i = 0; i < a.left.size(); ++i)
    {
        for (float s : {a.left[i], a.right[i]})
        {
            if (!std::isfinite(s))
                m.finite = false;
            else
            {
                m.peak = std::max(m.peak, std::fabs(s));
                sum += double(s) * s;
            }
        }
    }
    m.rms = a.left.empty() ? 0.0 : std::sqrt(sum / (2.0 * double(a.left.size())));
    return m;
}

void checkSound(const StereoAudio& audio, const juce::String& what)
{
    const Measure m = measure(audio);
    check(m.finite, what + ": every sample finite");
    check(m.peak < 1.0f, what + ": peak " + juce::String(m.peak) + " under full scale");
    check(m.rms > 0.01, what + ": audible (rms " + juce::String(m.rms) + ")");
    std::printf("%s: peak %.3f, rms %.4f\n", what.toRawUTF8(), m.peak, m.rms);
}

StereoAudio renderChordWithMix(const juce::String& bundle, float mix)
{
    PluginSession session(bundle, kRate, kBlock);
    if (!session.loaded())
    {
        check(false, "load: " + session.error());
        return {};
    }
    check(session.setParameter("mix", mix), "mix parameter");
    return session.render(chord(0.05, 1.5, {48, 60, 64, 67}), 2.5);
}

double difference(const StereoAudio& a, const StereoAudio& b)
{
    double sum = 0.0;
    const size_t n = std::min(a.left.size(), b.left.size());
    for (size_t i = 0; i < n; ++i)
        sum += std::fabs(double(a.left[i]) - b.left[i]) + std::fabs(double(a.right[i]) - b.right[i]);
    return n == 0 ? 0.0 : sum / double(2 * n);
}

int checkRender(const juce::String& bundle)
{
    checkSound(renderChordWithMix(bundle, 0.0f), "chord");
    return check.failures;
}

int checkMix(const juce::String& bundle)
{
    const StereoAudio a = renderChordWithMix(bundle, 0.0f);
    const StereoAudio half = renderChordWithMix(bundle, 0.5f);
    const StereoAudio b = renderChordWithMix(bundle, 1.0f);
    checkSound(a, "layer A alone (mix 0)");
    checkSound(half, "mix 0.5");
    checkSound(b, "mix 1");
    check(difference(a, half) > 1e-4, "mix 0.5 differs from layer A alone");
    check(difference(b, half) > 1e-4, "mix 1 differs from mix 0.5");
    check(difference(a, b) > 1e-4, "mix 1 differs from layer A alone");
    return check.failures;
}

int checkRepeat(const juce::String& bundle)
{
    // Offline, as a bounce: the layer B preset is in place from the first sample.
    auto renderOnce = [&bundle]() {
        PluginSession session(bundle, kRate, kBlock, true);
        if (!session.loaded())
        {
            check(false, "load: " + session.error());
            return StereoAudio{};
        }
        session.setParameter("mix", 0.5f);
        session.setParameter("tone", 0.8f);
        session.setParameter("b_pitch", 1.0f);
        auto events = chord(0.02, 1.0, {57, 60, 64});
        auto more = chord(0.7, 1.6, {53, 65, 69}, 80);
        events.insert(events.end(), more.begin(), more.end());
        return session.render(events, 2.5);
    };
    const StereoAudio first = renderOnce();
    const StereoAudio second = renderOnce();
    check(!first.left.empty() && first.left == second.left && first.right == second.right,
          "two renders of the same MIDI and settings are identical");
    checkSound(first, "repeated render");
    return check.failures;
}

int checkBypass(const juce::String& bundle)
{
    // A chord held throughout, and the same chord released while the host
    // bypasses the plug-in (from 0.5 s to 1 s).
    auto renderWith = [&bundle](bool releaseWhileBypassed) {
        PluginSession session(bundle, kRate, kBlock);
        if (!session.loaded())
        {
            check(false, "load: " + session.error());
            return StereoAudio{};
        }
        auto* bypass = session.plugin().getBypassParameter();
        check(bypass != nullptr, "the host sees a bypass parameter");
        std::vector<NoteEvent> events = chord(0.05, releaseWhileBypassed ? 0.7 : 100.0, {48, 60, 64, 67});
        return session.render(events, 8.0, [bypass](double t) {
            if (bypass != nullptr)
                bypass->setValueNotifyingHost(t >= 0.5 && t < 1.0 ? 1.0f : 0.0f);
        });
    };
    const StereoAudio held = renderWith(false);
    const StereoAudio released = renderWith(true);
    const Measure m = measure(released);
    check(m.finite, "bypass: every sample finite");
    // During the bypass the output is silent.
    float bypassed = 0.0f;
    for (size_t i = size_t(0.55 * kRate); i < size_t(0.95 * kRate) && i < released.left.size(); ++i)
        bypassed = std::max({bypassed, std::fabs(released.left[i]), std::fabs(released.right[i])});
    check(bypassed == 0.0f, "bypass: silent while bypassed (peak " + juce::String(bypassed) + ")");
    const double heldTail = test_host::tailRms(held, 1.0);
    const double releasedTail = test_host::tailRms(released, 1.0);
    std::printf("bypass: last second rms %.5f held, %.7f released while bypassed\n", heldTail, releasedTail);
    check(heldTail > 0.01, "bypass: the held chord still sounds at the end");
    check(releasedTail < 1e-4, "bypass: the chord released while bypassed has died away");
    return check.failures;
}

int renderDemo(const juce::String& bundle, const juce::File& wav, float mix)
{
    PluginSession session(bundle, kRate, kBlock);
    if (!session.loaded())
    {
        check(false, "load: " + session.error());
        return check.failures;
    }
    check(session.setParameter("mix", mix), "mix parameter");
    // Four bars at 80 bpm: Am, F, C, G, then the release rings out.
    const double bar = 3.0;
    const std::vector<std::vector<int>> bars = {{45, 57, 60, 64}, {41, 57, 60, 65}, {48, 55, 60, 64}, {43, 55, 59, 62}};
    std::vector<NoteEvent> events;
    for (size_t i = 0; i < bars.size(); ++i)
        for (int note : bars[i])
        {
            events.push_back({0.05 + bar * double(i), note, 96});
            events.push_back({bar * double(i + 1) - 0.1, note, 0});
        }
    const StereoAudio audio = session.render(events, bar * double(bars.size()) + 3.0);
    checkSound(audio, "demo");

    wav.deleteFile();
    wav.getParentDirectory().createDirectory();
    std::unique_ptr<juce::OutputStream> stream(wav.createOutputStream().release());
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(stream.get(), kRate, 2, 24, {}, 0));
    if (writer == nullptr)
    {
        check(false, "cannot write " + wav.getFullPathName());
        return check.failures;
    }
    stream.release();  // the writer owns it now
    const float* channels[] = {audio.left.data(), audio.right.data()};
    writer->writeFromFloatArrays(channels, 2, static_cast<int>(audio.left.size()));
    writer.reset();
    std::printf("%s\n", wav.getFullPathName().toRawUTF8());
    return check.failures;
}

} // namespace

int main(int argc, char* argv[])
{
    // One line at a time, so the checks that failed stay readable even when
    // the process dies afterwards.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The tests' own X server, when they name one: JUCE inside the plug-in
    // otherwise falls back to display :0, which may be anybody's.
    x11_guard::useFixtureDisplay();
    // Before the first window: X errors are counted, not fatal.
    const bool drawsWindows = argc >= 2 && juce::StringArray{"editor", "learn", "flow"}.contains(argv[1]);
    if (drawsWindows && !x11_guard::install())
    {
        std::printf("%s: no X display\n", argv[1]);
        return 1;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc < 3)
    {
        std::printf("usage: %s parameters|render|mix|repeat|bypass|panic|flood|typed|replay|midi|state|legacy|refused|lifecycles|bounce <bundle> | editor|learn|flow <bundle> [png] | demo <bundle> <wav> [mix]\n", argv[0]);
        return 2;
    }
    const juce::String command = argv[1];
    const juce::String bundle = juce::File::getCurrentWorkingDirectory().getChildFile(argv[2]).getFullPathName();

    int result = 0;
    if (command == "parameters")
    {
        PluginSession session(bundle, kRate, kBlock);
        check(session.loaded(), "load: " + session.error());
        result = session.loaded() ? checkParameters(session) : check.failures;
    }
    else if (command == "render")
        result = checkRender(bundle);
    else if (command == "mix")
        result = checkMix(bundle);
    else if (command == "repeat")
        result = checkRepeat(bundle);
    else if (command == "bypass")
        result = checkBypass(bundle);
    else if (command == "editor")
        result = test_host::checkEditor(bundle, 20,
                                        argc >= 4 ? juce::File::getCurrentWorkingDirectory().getChildFile(argv[3])
                                                  : juce::File(),
                                        argc >= 5 ? juce::String(argv[4]) : juce::String());
    else if (command == "learn" || command == "flow")
    {
        const auto screenshot = argc >= 4 ? juce::File::getCurrentWorkingDirectory().getChildFile(argv[3])
                                          : juce::File();
        result = command == "learn" ? test_host::checkMidiLearnThroughEditor(bundle, screenshot)
                                    : test_host::checkLayerBFlowThroughEditor(bundle, screenshot);
    }
    else if (command == "panic")
        result = test_host::checkPanic(bundle);
    else if (command == "flood")
        result = test_host::checkBypassFlood(bundle);
    else if (command == "typed")
        result = test_host::checkTypedText(bundle);
    else if (command == "replay")
        result = test_host::checkBounceAfterPlaying(bundle);
    else if (command == "lifecycles")
        result = test_host::checkLifecycles(bundle);
    else if (command == "bounce")
        result = test_host::checkOfflineBounce(bundle);
    else if (command == "midi")
        result = test_host::checkMidiControllers(bundle);
    else if (command == "state")
        result = test_host::checkStateRoundTrip(bundle);
    else if (command == "legacy")
        result = test_host::checkLegacyState(bundle);
    else if (command == "refused")
        result = test_host::checkRefusedStates(bundle);
    else if (command == "demo" && argc >= 4)
    {
        double mix = 0.0;
        if (argc >= 5 && !number_text::parse(argv[4], mix))
        {
            std::printf("demo: the mix %s is not a number\n", argv[4]);
            return 2;
        }
        result = renderDemo(bundle, juce::File::getCurrentWorkingDirectory().getChildFile(argv[3]),
                            static_cast<float>(mix));
    }
    else
    {
        std::printf("unknown command %s\n", command.toRawUTF8());
        return 2;
    }
    std::printf("%s: %s\n", command.toRawUTF8(), result == 0 ? "all checks passed" : "FAILED");
    return result == 0 ? 0 : 1;
}
