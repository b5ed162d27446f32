#include "processor/plugin/layer_b_worker.h"

#include "mutate/mutate_search.h"
#include "processor/core/patch_builder.h"
#include "processor/core/preset_list.h"
#include "processor/plugin/patch_feeder.h"
#include "processor/plugin/thread_stop.h"

#include <algorithm>
#include <memory>

using orvel::fm::Patch;

StringsProcessor::BWorker::BWorker(StringsProcessor& o)
    : juce::Thread("Orvel Strings layer B"),
      owner(o),
      seed(static_cast<uint32_t>(juce::Random::getSystemRandom().nextInt()))
{
    if (auto* p = owner.getLayerBParameter())
        p->addListener(this);
}

StringsProcessor::BWorker::~BWorker()
{
    stop(8000);
}

void StringsProcessor::BWorker::parameterValueChanged(int, float newValue)
{
    // Also called on the audio thread (host automation): atomics and a wake
    // that never waits only.
    auto* p = owner.getLayerBParameter();
    if (p == nullptr)
        return;
    const int index = juce::roundToInt(p->convertFrom0to1(newValue));
    const int32_t underWay = pollIndex.load();
    if (underWay >= 0 && underWay != index)
        pollCut.store(true);
    if (index != currentPresetIndex.load())
        wake.signal();
}

void StringsProcessor::BWorker::post(Command&& command)
{
    {
        // What a state saved from now on must carry as the layer B patch.
        std::lock_guard<std::mutex> lock(patchLock);
        if (command.kind == restore)
        {
            pendingRestoreJson = command.json;
            pendingRestoreIndex = command.index;
            hasPendingRestore = true;
            ++restoresPosted;
        }
        else if (command.kind == select)
        {
            hasPendingRestore = false;
            pendingRestoreJson.clear();
        }
    }
    {
        std::lock_guard<std::mutex> lock(queueLock);
        queue.push_back(std::move(command));
        // A selection under way (a command, or one following "layer_b") is
        // wasted when only selections and restores wait behind it: the last
        // of them decides the patch.
        if (kindRunning == select && std::all_of(queue.begin(), queue.end(), [](const Command& c) {
                return c.kind == select || c.kind == restore;
            }))
        {
            commandCut.store(true);
            pollCut.store(true);
        }
    }
    busy.exchange(true);
    wake.signal();
}

bool StringsProcessor::BWorker::stop(int timeoutMs)
{
    // Once removed, no call of the listener is under way (the parameter
    // calls its listeners under its own lock).
    if (auto* p = owner.getLayerBParameter())
        p->removeListener(this);
    exitRequested.store(true);
    commandCut.store(true);
    pollCut.store(true);
    signalThreadShouldExit();
    wake.signal();
    return waitForThreadWithoutKilling(*this, timeoutMs);
}

std::string StringsProcessor::BWorker::patchTextForState()
{
    // Read before the queue: a selection that the poll starts after this
    // point was not due when the state was asked for.
    const int wanted = layerBIndex();
    const bool pollDue = wanted != currentPresetIndex.load();
    bool selecting = false;
    {
        std::lock_guard<std::mutex> lock(queueLock);
        selecting = kindRunning == select
                    || std::any_of(queue.begin(), queue.end(), [](const Command& c) { return c.kind == select; });
    }
    std::lock_guard<std::mutex> lock(patchLock);
    if (hasPendingRestore)
        return pendingRestoreIndex == wanted ? pendingRestoreJson : std::string();
    if (pollDue || selecting)
        return {};
    if (generation.load() > 0)
        return currentPatchJson;
    return {};
}

bool StringsProcessor::BWorker::playsPresetAsStored(int index)
{
    {
        std::lock_guard<std::mutex> lock(queueLock);
        if (!queue.empty() || kindRunning >= 0)
            return false;
    }
    std::lock_guard<std::mutex> lock(patchLock);
    return !hasPendingRestore && currentPresetIndex.load() == index && generation.load() == 0;
}

void StringsProcessor::BWorker::setKindRunning(int32_t kind)
{
    std::lock_guard<std::mutex> lock(queueLock);
    kindRunning = kind;
}

void StringsProcessor::BWorker::clearCut(std::atomic<bool>& cut)
{
    cut.store(false);
    // stop raises exitRequested before the cuts, so a stop whose cut the
    // store above undid is seen here.
    if (exitRequested.load())
        cut.store(true);
}

int StringsProcessor::BWorker::layerBIndex() const
{
    auto* p = owner.getLayerBParameter();
    return p == nullptr ? 0 : juce::roundToInt(p->convertFrom0to1(p->getValue()));
}

void StringsProcessor::BWorker::run()
{
    while (!exiting())
    {
        bool haveCommand = false;
        Command command;
        {
            std::lock_guard<std::mutex> lock(queueLock);
            haveCommand = takeNext(queue, command);
            if (!haveCommand)
                busy.exchange(false);
            kindRunning = haveCommand ? command.kind : -1;
            // Under the lock: a post from here on sees the selection under
            // way, and its cut is not undone.
            if (haveCommand && command.kind == select)
                clearCut(commandCut);
        }

        if (haveCommand)
        {
            busy.exchange(true);
            mutating.exchange(command.kind == mutate);
            measureCut = command.kind == select ? &commandCut : &exitRequested;
            execute(command);
            measureCut = &exitRequested;
            mutating.exchange(false);
            setKindRunning(-1);
            continue;
        }

        const int index = layerBIndex();
        if (index == currentPresetIndex.load())
        {
            wake.wait(15);
            continue;
        }
        busy.exchange(true);
        setKindRunning(select);
        pollIndex.store(index);
        clearCut(pollCut);
        bool done = true;
        // A change made before this point cut nothing: it shows here, and the
        // next pass selects what "layer_b" names then.
        if (layerBIndex() == index)
        {
            measureCut = &pollCut;
            done = execute({select, index, {}});
            measureCut = &exitRequested;
        }
        pollIndex.store(-1);
        setKindRunning(-1);
        busy.exchange(false);
        // A selection that ran out of memory is tried again on a later pass,
        // after a pause.
        if (!done)
            wake.wait(15);
    }
}

bool StringsProcessor::BWorker::takeNext(std::deque<Command>& q, Command& out)
{
    while (q.size() > 1 && q[0].kind == select && q[1].kind == select)
        q.pop_front();
    if (q.empty())
        return false;
    out = std::move(q.front());
    q.pop_front();
    return true;
}

void StringsProcessor::BWorker::pushHistory(HistoryEntry&& entry)
{
    // Room for the entry was reserved beforehand, so nothing here allocates.
    history.push_back(std::move(entry));
    // Every path keeps at most kMaxHistory entries, the newest.
    while (history.size() > kMaxHistory)
        history.erase(history.begin());
}

bool StringsProcessor::BWorker::execute(const Command& command)
{
    bool done = true;
    try
    {
        perform(command);
    }
    catch (...)
    {
        // Out of memory: perform changes nothing before everything it needs
        // is made, so the state is the one from before the command.
        done = false;
    }
    if (command.kind == restore)
    {
        // Applied or refused (a refused one leaves the patch that plays): the
        // newest posted restore no longer waits once every posted one has run.
        std::lock_guard<std::mutex> lock(patchLock);
        if (++restoresApplied >= restoresPosted)
        {
            hasPendingRestore = false;
            pendingRestoreJson.clear();
        }
    }
    return done;
}

// Every case first makes what the new state needs (copies, the patch text,
// the level measurement), which may throw, and only then changes the state,
// which cannot.
void StringsProcessor::BWorker::perform(const Command& command)
{
    const auto& list = PresetList::current();
    if (list.empty())
        return;
    const int p = std::clamp(command.index, 0, static_cast<int>(list.size()) - 1);

    switch (command.kind)
    {
    case select:
    {
        const Patch& preset = list[static_cast<size_t>(p)].patch;
        startFrom(preset, command.index, preset, 0);
        break;
    }

    case mutate:
    {
        auto& state = owner.getParameterState();
        const double amount = state.getRawParameterValue("b_amount")->load();
        MutateSearch::Directions directions;
        for (const char* word : {"bright", "len", "move", "aggr", "dirt"})
        {
            const int m = static_cast<int>(state.getRawParameterValue(juce::String("dir_") + word)->load());
            if (m != 1)
                directions.emplace_back(word, m - 1);
        }
        MutateSearch::RunReport report;
        MutateSearch::RunControl control;
        control.cancel = &exitRequested;
        control.report = &report;
        Patch result = MutateSearch::run(currentPatch, amount, directions, seed, 1.0, 0.5, control);
        // A search cut short (shutdown, out of memory) returns a stand-in:
        // dropped, and no UNDO step is recorded.
        if (report.abandoned || report.cancelled || exiting())
            return;
        stepTo(result, generation.load() + 1);
        break;
    }

    case undo:
    {
        if (history.empty())
            return;
        const HistoryEntry& last = history.back();
        Change change = prepare(last.patch, last.generation);
        if (change.record == nullptr)
            return;
        history.pop_back();
        commit(std::move(change));
        break;
    }

    case revert:
    {
        if (generation.load() < 1)
            return;
        stepTo(basePatch, 0);
        break;
    }

    case restore:
    {
        const Patch& preset = list[static_cast<size_t>(p)].patch;
        Patch parsed;
        if (Patch::fromJson(command.json, parsed, nullptr))
            startFrom(preset, command.index, parsed, 1);
        else
            startFrom(preset, command.index, preset, 0);
        break;
    }

    default:
        break;
    }
}

void StringsProcessor::BWorker::startFrom(const Patch& preset, int32_t index, const Patch& patch, int32_t g)
{
    Patch base = preset;
    Change change = prepare(patch, g);
    if (change.record == nullptr)
        return;
    basePatch = std::move(base);
    history.clear();
    currentPresetIndex.store(index);
    commit(std::move(change));
}

void StringsProcessor::BWorker::stepTo(const Patch& patch, int32_t g)
{
    HistoryEntry entry{currentPatch, generation.load()};
    history.reserve(history.size() + 1);
    Change change = prepare(patch, g);
    if (change.record == nullptr)
        return;
    pushHistory(std::move(entry));
    commit(std::move(change));
}

StringsProcessor::BWorker::Change StringsProcessor::BWorker::prepare(const Patch& patch, int32_t g)
{
    Change change;
    change.patch = patch;
    change.generation = g;
    change.json = Patch::toJson(patch);
    auto record = std::make_unique<LevelledPatch>(PatchBuilder::makeLevelledCopy(patch, measureCut));
    // A measurement cut short (shutdown, a newer selection) has no meaningful
    // gain: no record, and nothing changes.
    if (measureCut->load() && !exiting())
        selectionsDropped.fetch_add(1);
    else if (!exiting())
        change.record = std::move(record);
    return change;
}

void StringsProcessor::BWorker::commit(Change&& change) noexcept
{
    currentPatch = std::move(change.patch);
    generation.exchange(change.generation);
    historySize.exchange(static_cast<int32_t>(history.size()));
    {
        std::lock_guard<std::mutex> lock(patchLock);
        currentPatchJson.swap(change.json);
    }
    owner.getFeeder().mailbox.publish(std::move(change.record));
    // The feeder takes the record now rather than on its next timed pass.
    owner.getFeeder().wakeUp();
    patchesApplied.fetch_add(1);
}

void StringsProcessor::BWorker::apply(const Patch& patch, int32_t g)
{
    Change change = prepare(patch, g);
    if (change.record != nullptr)
        commit(std::move(change));
}
