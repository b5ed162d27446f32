// Renders shipped layer B presets to WAV files for listening: a chord (notes 48, 55, 60, 64 at
// velocity 100) held for 2 s and released, then a short phrase (60, 62, 64, 67, overlapping),
// 5 s at 32000 Hz, 32-bit float stereo.
//
// Usage: orvel_render_preset_wav <output dir> <preset name>...   (no names: every preset)

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fm/engine.h"
#include "processor/core/preset_list.h"

namespace
{

constexpr double kRate = 32000.0;

void addNote(orvel::fm::Engine& engine, double time, int note, double velocity)
{
    orvel::fm::Event e;
    e.type = velocity > 0 ? orvel::fm::Event::NoteOn : orvel::fm::Event::NoteOff;
    e.timed = true;
    e.time = time;
    e.hasNote = true;
    e.note = note;
    e.velocity = velocity;
    engine.addTimedEvent(e);
}

template <typename T>
void put(std::ofstream& out, T value)
{
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

bool writeWav(const std::string& path, const std::vector<float>& left, const std::vector<float>& right)
{
    std::ofstream out(path, std::ios::binary);
    const uint32_t frames = static_cast<uint32_t>(left.size());
    const uint32_t dataBytes = frames * 8;
    out.write("RIFF", 4);
    put<uint32_t>(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put<uint32_t>(out, 16);
    put<uint16_t>(out, 3); // IEEE float
    put<uint16_t>(out, 2);
    put<uint32_t>(out, static_cast<uint32_t>(kRate));
    put<uint32_t>(out, static_cast<uint32_t>(kRate) * 8);
    put<uint16_t>(out, 8);
    put<uint16_t>(out, 32);
    out.write("data", 4);
    put<uint32_t>(out, dataBytes);
    for (uint32_t i = 0; i < frames; ++i)
    {
        put<float>(out, left[i]);
        put<float>(out, right[i]);
    }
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
    orvel::fm::Patch patch = entry.patch;
    patch.sanitise();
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
    for (int k = 0; k < blocks; ++k)
    {
        engine->process(left.data() + k * 128, right.data() + k * 128, 128, k * 128 / kRate);
        while (orvel::fm::Patch* retired = engine->takeRetiredPatch())
            delete retired;
    }
    return writeWav(dir + "/" + fileName(entry.name) + ".wav", left, right);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <output dir> [preset name...]\n", argv[0]);
        return 1;
    }
    const std::string dir = argv[1];
    const auto& list = PresetList::legacy();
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
            std::fprintf(stderr, "no preset named %s\n", argv[i]);
            ok = false;
            continue;
        }
        ok = renderOne(list[static_cast<size_t>(index)], dir) && ok;
    }
    return ok ? 0 : 1;
}
