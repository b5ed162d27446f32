#include "processor/plugin/midi_control.h"

#include "processor/plugin/file_lock.h"
#include "processor/plugin/file_read.h"
#include "processor/plugin/file_write.h"
#include "processor/plugin/number_text.h"
#include "processor/plugin/xml_text.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr int kOfferedBendRanges[] = {0, 2, 5, 7, 12, 24};
constexpr float kMinTune = 430.0f;
constexpr float kMaxTune = 450.0f;
// A parameter further than this from what its controller last sent was moved
// by something else (host, editor, another controller).
constexpr float kMovedElsewhere = 0.01f;
// Pickup takes over at once when the controller is this close.
constexpr float kPickupWindow = 0.02f;

// Removes every controller mapped to `id`.
void eraseParameter(std::map<int, juce::String>& map, const juce::String& id)
{
    for (auto it = map.begin(); it != map.end();)
        it = it->second == id ? map.erase(it) : std::next(it);
}

} // namespace

MidiControl::MidiControl(juce::AudioProcessor& ownerProcessor, const juce::String& makerFolder,
                         const juce::String& productFolder, const juce::File& settingsOverride)
    : owner(ownerProcessor)
{
    if (settingsOverride != juce::File())
        settingsFile = settingsOverride;
    else
        settingsFile = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                           .getChildFile("Application Support")
                           .getChildFile(makerFolder)
                           .getChildFile(productFolder)
                           .getChildFile("Settings.xml");

    // A missing, unreadable or foreign file keeps the defaults.
    if (auto xml = xml_text::parseFile(settingsFile))
        fromXml(*xml, false);

    startTimerHz(60);
}

MidiControl::~MidiControl()
{
    stopTimer();
    // Gestures still open end with the instance, so the host sees each one
    // closed.
    for (auto* parameter : gestureParameter)
        if (parameter != nullptr)
            parameter->endChangeGesture();
}

bool MidiControl::isOfferedBendRange(int semitones)
{
    return std::find(std::begin(kOfferedBendRanges), std::end(kOfferedBendRanges), semitones)
           != std::end(kOfferedBendRanges);
}

float MidiControl::sanitiseTune(double hz)
{
    // NaN or infinity would detune every note to silence or noise.
    if (!std::isfinite(hz))
        return kDefaultTune;
    return std::clamp(static_cast<float>(hz), kMinTune, kMaxTune);
}

int MidiControl::bendRangeSemitones() const
{
    const int range = bendRange.load();
    return isOfferedBendRange(range) ? range : 0;
}

float MidiControl::tuneHz() const
{
    return sanitiseTune(tune.load());
}

// ---- Settings file and state ----

MidiControl::Settings MidiControl::readSettings(const juce::XmlElement& element) const
{
    // Whole numbers are whole numbers or nothing: "", "0x10" or "12abc" read
    // as absent (a setting keeps its default, a learn entry is dropped), never
    // as the digits they start with, or 0.
    Settings settings;
    settings.channel = std::clamp(number_text::wholeAttribute(element, "channel", 0), 0, 16);
    const int bend = number_text::wholeAttribute(element, "bend", 0);
    settings.bendRange = isOfferedBendRange(bend) ? bend : 0;
    // The tune comes from a file or a host's state: read by a reader that
    // cannot overflow; text that is not one finite number keeps 440.
    double tuneValue = kDefaultTune;
    if (!number_text::parse(element.getStringAttribute("tune"), tuneValue))
        tuneValue = kDefaultTune;
    settings.tune = sanitiseTune(tuneValue);
    settings.takeover = element.getStringAttribute("takeover") == "pickup" ? 1 : 0;
    for (auto* child : element.getChildIterator())
    {
        if (child->getTagName() != "CC")
            continue;
        const int cc = number_text::wholeAttribute(*child, "cc", -1);
        const juce::String id = child->getStringAttribute("param");
        if (cc >= 0 && cc < kLearnableControllers && findParameter(id) != nullptr)
            settings.learnMap[cc] = id;
    }
    return settings;
}

MidiControl::Settings MidiControl::currentSettings() const
{
    std::lock_guard<std::mutex> guard(lock);
    return currentSettingsLocked();
}

MidiControl::Settings MidiControl::currentSettingsLocked() const
{
    Settings settings;
    settings.channel = std::clamp(static_cast<int>(channel.load()), 0, 16);
    settings.bendRange = bendRangeSemitones();
    settings.tune = tuneHz();
    settings.takeover = takeover.load() == 1 ? 1 : 0;
    settings.learnMap = learnMap;
    return settings;
}

std::unique_ptr<juce::XmlElement> MidiControl::settingsToXml(const Settings& settings)
{
    auto xml = std::make_unique<juce::XmlElement>("MIDI_SETTINGS");
    xml->setAttribute("channel", settings.channel);
    xml->setAttribute("bend", settings.bendRange);
    xml->setAttribute("tune", static_cast<double>(settings.tune));
    xml->setAttribute("takeover", settings.takeover == 1 ? "pickup" : "jump");
    for (const auto& [cc, id] : settings.learnMap)
    {
        auto* child = xml->createNewChildElement("CC");
        child->setAttribute("cc", cc);
        child->setAttribute("param", id);
    }
    return xml;
}

void MidiControl::fromXml(const juce::XmlElement& element, bool saveToFile)
{
    if (element.getTagName() != "MIDI_SETTINGS")
        return;

    Settings settings = readSettings(element);
    uint64_t generation = 0;
    {
        // The settings change as one under the lock, so a save on another
        // thread sees either the old ones with their baseline or the new.
        std::lock_guard<std::mutex> guard(lock);
        channel.store(settings.channel);
        bendRange.store(settings.bendRange);
        tune.store(settings.tune);
        takeover.store(settings.takeover);
        learnMap = settings.learnMap;
        pickedUp.fill(false);
        baseline = std::move(settings);
        generation = ++appliedGeneration;
    }

    if (saveToFile)
    {
        const Settings all = currentSettings();
        if (writeSettingsFile(all, nullptr))
            storeBaseline(all, generation);
    }
    sendChangeMessage();
}

std::unique_ptr<juce::XmlElement> MidiControl::toXml() const
{
    return settingsToXml(currentSettings());
}

MidiControl::Settings MidiControl::applyChanges(Settings file, const Settings& base, const Settings& mine)
{
    if (mine.channel != base.channel)
        file.channel = mine.channel;
    if (mine.bendRange != base.bendRange)
        file.bendRange = mine.bendRange;
    if (mine.tune != base.tune)
        file.tune = mine.tune;
    if (mine.takeover != base.takeover)
        file.takeover = mine.takeover;

    // An entry this instance removed or gave to another parameter goes only
    // while the file still holds it: another instance may have learnt that
    // controller since.
    for (const auto& [cc, id] : base.learnMap)
    {
        const auto now = mine.learnMap.find(cc);
        if (now != mine.learnMap.end() && now->second == id)
            continue;
        const auto there = file.learnMap.find(cc);
        if (there != file.learnMap.end() && there->second == id)
            file.learnMap.erase(there);
    }
    // An entry this instance added or changed is learnt into the file: the
    // controller takes the parameter, and no other controller keeps it.
    for (const auto& [cc, id] : mine.learnMap)
    {
        const auto before = base.learnMap.find(cc);
        if (before != base.learnMap.end() && before->second == id)
            continue;
        eraseParameter(file.learnMap, id);
        file.learnMap[cc] = id;
    }
    return file;
}

bool MidiControl::writeSettingsFile(const Settings& mine, const Settings* base) const
{
    settingsFile.getParentDirectory().createDirectory();
    const FileLock fileLock(settingsFile, kSaveLockTimeoutMs);
    if (!fileLock.isHeld())
        return false;

    // A file that is there but cannot be read just now (too many open files,
    // an I/O error) is left as it is: the changes wait for the next save.
    juce::MemoryBlock bytes;
    const auto outcome = file_read::readRegular(settingsFile, bytes);
    if (outcome == file_read::Outcome::failed)
        return false;
    const auto onDisk =
        outcome == file_read::Outcome::read ? xml_text::parseFileContent(bytes.getData(), bytes.getSize()) : nullptr;
    const bool readable = onDisk != nullptr && onDisk->getTagName() == "MIDI_SETTINGS";
    if (readable && base != nullptr)
        return file_write::replaceWithXml(settingsFile, *settingsToXml(applyChanges(readSettings(*onDisk), *base, mine)));

    // Whatever else is there may still matter to the user: a file that holds
    // something we cannot read (another encoding, markup we refuse, another
    // program's document), one we may not read (another user's), or no
    // regular file at all (a folder with all it holds, a named pipe, a
    // socket, a device, a link to any of them). It is kept aside, and nothing
    // is written while it cannot be. An empty file holds nothing to keep.
    const bool empty = outcome == file_read::Outcome::read && bytes.getSize() == 0;
    if (!readable && outcome != file_read::Outcome::missing && !empty
        && file_write::keepAside(settingsFile, kUnreadableSuffix) == juce::File())
        return false;
    return file_write::replaceWithXml(settingsFile, *settingsToXml(mine));
}

void MidiControl::storeBaseline(const Settings& written, uint64_t generation) const
{
    std::lock_guard<std::mutex> guard(lock);
    if (appliedGeneration == generation)
        baseline = written;
}

void MidiControl::save() const
{
    Settings base;
    Settings mine;
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        base = baseline;
        mine = currentSettingsLocked();
        generation = appliedGeneration;
    }
    if (writeSettingsFile(mine, &base))
        storeBaseline(mine, generation);
}

// ---- Learn map ----

juce::RangedAudioParameter* MidiControl::findParameter(const juce::String& id) const
{
    for (auto* p : owner.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            if (ranged->getParameterID() == id)
                return ranged;
    return nullptr;
}

void MidiControl::forget(const juce::String& id)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        eraseParameter(learnMap, id);
    }
    save();
    sendChangeMessage();
}

void MidiControl::armLearn(const juce::String& id)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        armedTarget = id;
    }
    sendChangeMessage();
}

void MidiControl::cancelLearn()
{
    armLearn({});
}

juce::String MidiControl::getArmedTarget() const
{
    std::lock_guard<std::mutex> guard(lock);
    return armedTarget;
}

int MidiControl::getCcForParameter(const juce::String& id) const
{
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& [cc, mapped] : learnMap)
        if (mapped == id)
            return cc;
    return -1;
}

std::map<int, juce::String> MidiControl::getLearnMap() const
{
    std::lock_guard<std::mutex> guard(lock);
    return learnMap;
}

void MidiControl::removeController(int controller)
{
    std::lock_guard<std::mutex> guard(lock);
    learnMap.erase(controller);
}

void MidiControl::clearLearnMap()
{
    std::lock_guard<std::mutex> guard(lock);
    learnMap.clear();
}

bool MidiControl::isGestureOpen(int controller) const
{
    if (controller < 0 || controller >= 128)
        return false;
    std::lock_guard<std::mutex> guard(lock);
    return gestureParameter[static_cast<size_t>(controller)] != nullptr;
}

// ---- Controller path ----

bool MidiControl::pushController(int controller, int value)
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToWrite(1, start1, size1, start2, size2);
    if (size1 + size2 == 0)
        return false;
    const int slot = size1 > 0 ? start1 : start2;
    entries[static_cast<size_t>(slot)] = {controller, value};
    fifo.finishedWrite(size1 + size2);
    return true;
}

void MidiControl::handleCC(ControllerMessage message, double nowMs)
{
    const int c = message.controller;
    if (c < 0 || c >= kLearnableControllers)
        return;
    const auto slot = static_cast<size_t>(c);
    const int v = std::clamp(static_cast<int>(message.value), 0, 127);

    bool learnt = false;
    Move move;
    {
        std::lock_guard<std::mutex> guard(lock);

        if (armedTarget.isNotEmpty())
        {
            const juce::String id = armedTarget;
            armedTarget.clear();
            eraseParameter(learnMap, id);
            learnMap[c] = id;
            // A learn is always the user's newest word on the controller:
            // the save writes it even when this instance held the same
            // entry before and another instance has taken the controller
            // since.
            baseline.learnMap.erase(c);
            pickedUp[slot] = true;
            learnt = true;
        }

        const auto entry = learnMap.find(c);
        auto* parameter = entry == learnMap.end() ? nullptr : findParameter(entry->second);
        if (parameter != nullptr)
        {
            const float target = static_cast<float>(v) / 127.0f;
            const float current = parameter->getValue();

            if (std::fabs(current - lastSent[slot]) > kMovedElsewhere)
            {
                pickedUp[slot] = false;
                lastTime[slot] = 0.0;
                lastSent[slot] = current;
            }

            bool takes = true;
            if (takeover.load() == 1 && !pickedUp[slot])
            {
                // The controller's previous and present positions lie on both
                // sides of the parameter's value (or one of them on it).
                const float previous = static_cast<float>(lastValue[slot]) / 127.0f;
                const bool crossed = (previous - current) * (target - current) <= 0.0f;
                const bool hadPrevious = lastTime[slot] > 0.0;
                lastValue[slot] = v;
                lastTime[slot] = nowMs;
                takes = (crossed && hadPrevious) || std::fabs(target - current) <= kPickupWindow;
            }

            if (takes)
            {
                pickedUp[slot] = true;
                lastValue[slot] = v;
                lastTime[slot] = nowMs;
                if (gestureParameter[slot] != parameter)
                {
                    // A gesture still open on the controller's former
                    // parameter ends there before one opens on the new one.
                    move.endFirst = gestureParameter[slot];
                    move.begin = parameter;
                    gestureParameter[slot] = parameter;
                }
                move.parameter = parameter;
                move.value = target;
            }
        }
    }

    if (learnt)
    {
        save();
        sendChangeMessage();
    }

    if (move.parameter == nullptr)
        return;
    // Parameter calls reach the host; they run without the lock held.
    if (move.endFirst != nullptr)
        move.endFirst->endChangeGesture();
    if (move.begin != nullptr)
        move.begin->beginChangeGesture();
    move.parameter->setValueNotifyingHost(move.value);
    const float after = move.parameter->getValue();

    std::lock_guard<std::mutex> guard(lock);
    lastSent[slot] = after;
}

void MidiControl::tick(double nowMs)
{
    readControllers([this, nowMs](const ControllerMessage& m) { handleCC(m, nowMs); });

    std::array<juce::RangedAudioParameter*, 128> toEnd{};
    size_t count = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (size_t c = 0; c < gestureParameter.size(); ++c)
        {
            if (gestureParameter[c] != nullptr && nowMs - lastTime[c] > kGestureCloseMs)
            {
                toEnd[count++] = gestureParameter[c];
                gestureParameter[c] = nullptr;
            }
        }
    }
    for (size_t i = 0; i < count; ++i)
        toEnd[i]->endChangeGesture();
}

void MidiControl::timerCallback()
{
    tick(juce::Time::getMillisecondCounterHiRes());
}
