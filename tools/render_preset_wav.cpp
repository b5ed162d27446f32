// Renders shipped layer B presets to WAV files for listening, as layer B plays them in the
// default mode (the layer B recipe in Poly with the envelope controls centred, times the level
// gain that the worker measures, 8 dB down so that the loudest presets stay below full scale,
// where readers such as sox would clip them): a chord (notes 48, 55, 60, 64 at velocity 100) held for 2 s
// and released, then a short phrase (60, 62, 64, 67, overlapping), 5 s at 48000 Hz, 32-bit
// float stereo.
//
// Usage: orvel_render_preset_wav <output dir> [preset name...]   (no names: every preset)
//        orvel_render_preset_wav --list                          (the preset names, one a line)
// The output folder is created when missing; each file written is printed. Exit status 1 on an unknown name or a file that
// cannot be written.

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "fm/engine.h"
#include "fm/scoped_flush_to_zero.h"
#include "fm/timed_note.h"
#include "processor/core/patch_builder.h"
#include "processor/core/preset_list.h"

namespace
{

constexpr double kRate = 48000.0;
// The level gain lifts chords to peaks of up to 2; this trim keeps them below 1.
constexpr double kTrim = 0.4;

void addNote(orvel::fm::Engine& engine, double time, int note, double velocity)
{
    engine.addTimedEvent(orvel::fm::timedNote(time, note, velocity));
}

template <typename T>
void put(std::ofstream& out, T value)
{
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

// 32-bit float stereo: the float format tag with the format extension size (0) that non-PCM
// formats carry, and the fact chunk; a header without that size field makes readers such as sox
// warn. (sox also warns on the extensible format with a float sub-format.)
bool writeWav(const std::string& path, const std::vector<float>& left, const std::vector<float>& right)
{
    std::ofstream out(path, std::ios::binary);
    if (!out)
        return false;
    constexpr uint16_t kChannels = 2;
    constexpr uint16_t kBits = 32;
    constexpr uint16_t kBlockAlign = kChannels * kBits / 8;
    constexpr uint32_t kFmtBytes = 18;
    constexpr uint32_t kFactBytes = 4;
    const uint32_t frames = static_cast<uint32_t>(left.size());
    const uint32_t dataBytes = frames * kBlockAlign;

    out.write("RIFF", 4);
    put<uint32_t>(out, 4 + (8 + kFmtBytes) + (8 + kFactBytes) + (8 + dataBytes));
    out.write("WAVE", 4);

    out.write("fmt ", 4);
    put<uint32_t>(out, kFmtBytes);
    put<uint16_t>(out, 3); // WAVE_FORMAT_IEEE_FLOAT
    put<uint16_t>(out, kChannels);
    put<uint32_t>(out, static_cast<uint32_t>(kRate));
    put<uint32_t>(out, static_cast<uint32_t>(kRate) * kBlockAlign);
    put<uint16_t>(out, kBlockAlign);
    put<uint16_t>(out, kBits);
    put<uint16_t>(out, 0); // no further format bytes

    out.write("fact", 4);
    put<uint32_t>(out, kFactBytes);
    put<uint32_t>(out, frames);

    out.write("data", 4);
    put<uint32_t>(out, dataBytes);
    for (uint32_t i = 0; i < frames; ++i)
    {
        put<float>(out, left[i]);
        put<float>(out, right[i]);
    }
    out.close();
    return static_cast<bool>(out);
}

std::string fileName(const std::string& name)
{
    std::string out;
    for (char c : name)
        out += (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return out;
}

bool renderOne(const PresetEntry& entry, const std::string& dir)
{
    const double centred[4] = {0.5, 0.5, 0.5, 0.5};
    orvel::fm::Patch patch = PatchBuilder::buildLayerB(entry.patch, centred, 2);
    patch.sanitise();
    const double gain = PatchBuilder::makeLevelledCopy(entry.patch).levelGain * kTrim;
    auto engine = std::make_unique<orvel::fm::Engine>(kRate, patch);
    for (int note : {48, 55, 60, 64})
    {
        addNote(*engine, 0.01, note, 100);
        addNote(*engine, 2.0, note, 0);
    }
    const int phrase[] = {60, 62, 64, 67};
    for (int k = 0; k < 4; ++k)
    {
        addNote(*engine, 3.0 + 0.3 * k, phrase[k], 90);
        addNote(*engine, 3.0 + 0.3 * k + 0.35, phrase[k], 0);
    }
    const int blocks = static_cast<int>(5.0 * kRate / 128);
    std::vector<float> left(static_cast<size_t>(blocks) * 128), right(left.size());
    {
        const orvel::fm::ScopedFlushToZero flushToZero;
        for (int k = 0; k < blocks; ++k)
        {
            engine->process(left.data() + k * 128, right.data() + k * 128, 128, k * 128 / kRate);
            while (orvel::fm::Patch* retired = engine->takeRetiredPatch())
                delete retired;
        }
    }
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = static_cast<float>(left[i] * gain);
        right[i] = static_cast<float>(right[i] * gain);
    }
    const std::string path = dir + "/" + fileName(entry.name) + ".wav";
    if (!writeWav(path, left, right))
    {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

void printUsage(const char* program)
{
    std::fprintf(stderr,
                 "usage: %s <output dir> [preset name...]   render presets (no names: every preset)\n"
                 "       %s --list                          list the preset names\n",
                 program, program);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)
    {
        printUsage(argv[0]);
        return argc < 2 ? 1 : 0;
    }
    const auto& list = PresetList::legacy();
    if (std::strcmp(argv[1], "--list") == 0)
    {
        for (const PresetEntry& entry : list)
            std::printf("%s\n", entry.name.c_str());
        return 0;
    }

    const std::string dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error || !std::filesystem::is_directory(dir, error))
    {
        std::fprintf(stderr, "cannot create the output folder %s: %s\n", dir.c_str(),
                     error ? error.message().c_str() : "a file of that name is in the way");
        return 1;
    }

    bool ok = true;
    if (argc == 2)
    {
        for (const PresetEntry& entry : list)
            ok = renderOne(entry, dir) && ok;
        return ok ? 0 : 1;
    }
    for (int i = 2; i < argc; ++i)
    {
        const int index = PresetList::indexOfName(list, argv[i]);
        if (list.empty() || list[static_cast<size_t>(index)].name != argv[i])
        {
            std::fprintf(stderr, "no preset named \"%s\" (%s --list shows the names)\n", argv[i], argv[0]);
            ok = false;
            continue;
        }
        ok = renderOne(list[static_cast<size_t>(index)], dir) && ok;
    }
    return ok ? 0 : 1;
}
