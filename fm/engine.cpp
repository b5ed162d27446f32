#include "fm/engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fm/patch/param_registry.h"
#include "fm/patch/vocabulary.h"

namespace orvel::fm {

namespace {

// The registry entry behind each numeric slot, for the value rule of
// overrides (null for slots outside the registry).
const std::vector<const ParamInfo*>& infoBySlot()
{
    static const std::vector<const ParamInfo*> table = [] {
        const ParamRegistry& reg = ParamRegistry::get();
        std::vector<const ParamInfo*> t(static_cast<size_t>(reg.numericSlotCount), nullptr);
        for (const ParamInfo& info : reg.entries)
            if (info.kind != ParamKind::Text && info.slot >= 0 && info.slot < reg.numericSlotCount)
                t[static_cast<size_t>(info.slot)] = &info;
        return t;
    }();
    return table;
}

// Override values are written as given, except that whole-number
// parameters pass the value rule (they are used as table indexes) and a
// switch is on whenever its value is not 0 (not-a-number included), as the
// voice reads switches.
double overrideValue(int32_t slot, double value)
{
    const auto& table = infoBySlot();
    if (slot < static_cast<int32_t>(table.size())) {
        const ParamInfo* info = table[static_cast<size_t>(slot)];
        if (info != nullptr && info->kind == ParamKind::Switch)
            return value != 0.0 ? 1.0 : 0.0;
        if (info != nullptr && info->kind != ParamKind::Real)
            return info->clampValue(value);
    }
    return value;
}

// The key of a note event: note-on and note-off clamp alike, so the
// note-off of an out-of-range note finds the key its note-on played.
int32_t clampedKey(double note)
{
    const int32_t key = static_cast<int32_t>(wrapToUint32(note));
    return std::min(127, std::max(0, key));
}

double clampUnitOrZero(double x, double lo, double hi)
{
    if (std::isnan(x))
        return 0.0;
    return std::min(hi, std::max(lo, x));
}

} // namespace

void compileRoutes(const Patch& patch, RouteTable& table)
{
    const int32_t* idx = ParamIndex::get();
    const double* v = patch.values.data();
    const auto& dests = modDestinations();
    const int32_t destCount = static_cast<int32_t>(dests.size());
    const int32_t sourceCount = static_cast<int32_t>(modSources().size());

    // Appends a route to destination d (1..10 a global target, from 11 an
    // operator target); the depth is scaled to the destination's units.
    auto addRoute = [&](int32_t s, int32_t via, int32_t d, int32_t op, double depth) {
        Route& r = table.routes[table.count++];
        r.source = s;
        r.via = via;
        if (d <= 10) {
            r.globalTarget = d;
            r.operatorTarget = -1;
        } else {
            r.globalTarget = -1;
            r.operatorTarget = d - 11;
        }
        r.op = op;
        r.depth = depth * dests[static_cast<size_t>(d)].scale;
    };
    // Whole-number fields as indexes; anything outside -1..63 (or not a
    // number) reads as 64, which no table has.
    auto index = [](double x) {
        return x > -2.0 && x < 64.0 ? static_cast<int32_t>(x) : 64;
    };
    auto opOf = [&](double op) {
        const int32_t o = index(op);
        return o < 0 ? -1 : o;
    };

    table.count = 0;
    for (int n = 0; n < 16 && table.count < RouteTable::kMaxRoutes; ++n) {
        const double* row = v + idx[ParamIndex::matrix + n];
        const double source = row[MatrixField::source];
        const double dest = row[MatrixField::dest];
        const double depth = row[MatrixField::depth];
        if (!(source > 0.0) || !(dest > 0.0) || depth == 0.0)
            continue;
        const int32_t s = index(source);
        const int32_t via = index(row[MatrixField::via]);
        const int32_t d = index(dest);
        const int32_t op = opOf(row[MatrixField::op]);
        // Rows that name no source, via or destination of the tables play nothing.
        if (s >= sourceCount || via < 0 || via >= sourceCount || d < 1 || d >= destCount || op > 3)
            continue;
        addRoute(s, via, d, op, depth);
    }
    for (int n = 0; n < 32 && table.count < RouteTable::kMaxRoutes; ++n) {
        const double* row = v + idx[ParamIndex::macroMap + n];
        const double macro = row[MacroMapField::macro];
        const double dest = row[MacroMapField::dest];
        const double depth = row[MacroMapField::depth];
        if (!(macro > 0.0) || !(dest > 0.0) || depth == 0.0)
            continue;
        const int32_t s = index(macro + 16.0);
        const int32_t d = index(dest);
        const int32_t op = opOf(row[MacroMapField::op]);
        if (s >= sourceCount || d < 1 || d >= destCount || op > 3)
            continue;
        addRoute(s, 0, d, op, depth);
    }
    for (int k = 0; k < 4; ++k) {
        const double* op = v + idx[ParamIndex::opBank + k];
        const double ratio = op[OpField::ratio];
        table.ratio[k] = op[OpField::ratioSnap] != 0.0 ? snapRatio(ratio) : ratio;
    }
}

Engine::Engine(double rate, const Patch& initial)
    : sampleRate(rate)
{
    internalRate = rate;
    // The process-wide tables are built here, never on the render path.
    infoBySlot();
    chordTypes();
    modDestinations();
    modSources();
    lfoDivisions();
    decimationTaps();
    banks = Bank::all();
    sustainedKeys.reserve(kKeyListReserve);
    noteStack.reserve(kKeyListReserve);
    replayKeys.reserve(kKeyListReserve);
    pending.reserve(kPendingReserve);
    monoVoices.reserve(kVoiceCount);
    stealList.reserve(kVoiceCount);
    soundingList.reserve(kVoiceCount);
    heldMonoList.reserve(kVoiceCount);
    scratchPatch.values.assign(static_cast<size_t>(ParamRegistry::numericCount()), 0.0);
    voices.reserve(kVoiceCount);
    for (int i = 0; i < kVoiceCount; ++i)
        voices.push_back(std::make_unique<Voice>(i, *this));
    mixLeft.assign(256, 0.0f);
    mixRight.assign(256, 0.0f);
    output.prepare(rate);

    auto first = std::make_unique<Patch>(initial);
    first->sanitise();
    setPatch(first.release());
}

Engine::~Engine()
{
    int32_t r = eventRead.load(std::memory_order_relaxed);
    const int32_t w = eventWrite.load(std::memory_order_acquire);
    while (r != w) {
        Event& e = eventRing[r];
        if (e.type == Event::SetPatch)
            delete e.patch;
        e.patch = nullptr;
        r = (r + 1) & (kEventRingSize - 1);
    }
    while (Patch* p = takeRetiredPatch())
        delete p;
}

bool Engine::postEvent(const Event& e)
{
    std::lock_guard<std::mutex> lock(ringMutex);
    const int32_t w = eventWrite.load(std::memory_order_relaxed);
    const int32_t next = (w + 1) & (kEventRingSize - 1);
    if (next == eventRead.load(std::memory_order_acquire))
        return false;
    eventRing[w] = e;
    eventWrite.store(next, std::memory_order_release);
    return true;
}

bool Engine::insertPending(const Event& e)
{
    // The reserve is the capacity: beyond it an insert would allocate on the
    // rendering thread, and each one would cost more.
    if (pending.size() >= static_cast<size_t>(kPendingReserve))
        return false;
    // After the last entry whose time is not greater: equal times keep their
    // arrival order.
    auto pos = pending.end();
    while (pos != pending.begin() && (pos - 1)->time > e.time)
        --pos;
    pending.insert(pos, e);
    return true;
}

bool Engine::addTimedEvent(const Event& e)
{
    Event copy = e;
    copy.patch = nullptr;
    if (!std::isfinite(copy.time))
        copy.time = -std::numeric_limits<double>::infinity(); // due at once
    return insertPending(copy);
}

void Engine::setPatch(Patch* p)
{
    if (p == nullptr)
        return;
    // The system's patches arrive sanitised, where this changes nothing; a
    // patch that is not would be read past its end or used as out-of-range
    // table indexes. Allocates only for a value list of the wrong length.
    p->sanitise();
    Patch* old = patch.release();
    patch.reset(p);
    const int32_t* idx = ParamIndex::get();
    for (int i = 0; i < 8; ++i)
        macros[i] = p->values[static_cast<size_t>(idx[ParamIndex::macros + i])];
    compile();
    if (old == nullptr)
        return;
    {
        std::unique_lock<std::mutex> lock(retireMutex);
        const int32_t w = retiredWrite.load(std::memory_order_relaxed);
        const int32_t next = (w + 1) & (kRetiredRingSize - 1);
        if (next != retiredRead.load(std::memory_order_acquire)) {
            retiredRing[w] = old;
            retiredWrite.store(next, std::memory_order_release);
            return;
        }
    }
    delete old; // ring full: freed here, outside the mutex
}

Patch* Engine::takeRetiredPatch()
{
    const int32_t r = retiredRead.load(std::memory_order_relaxed);
    if (r == retiredWrite.load(std::memory_order_acquire))
        return nullptr;
    Patch* p = retiredRing[r];
    retiredRing[r] = nullptr;
    retiredRead.store((r + 1) & (kRetiredRingSize - 1), std::memory_order_release);
    return p;
}

void Engine::stopActiveVoices()
{
    for (auto& v : voices)
        if (v->active)
            v->stop();
}

void Engine::compile()
{
    compileRoutes(*patch, routeTable);

    const int32_t* idx = ParamIndex::get();
    const double hq = patch->values[static_cast<size_t>(idx[ParamIndex::characterHq])];
    const int32_t factor = hq != 0.0 && (hqRateLimit <= 0.0 || hqRateLimit > sampleRate) ? 2 : 1;
    if (factor != oversampling) {
        oversampling = factor;
        internalRate = factor * sampleRate;
        stopActiveVoices();
        output.clearDecimation();
    }

    for (auto& vp : voices) {
        Voice& v = *vp;
        if (!v.active)
            continue;
        if (v.overrideCount < 0) {
            v.followPatch(patch.get(), &routeTable, -1);
        } else {
            const int32_t i = v.acquirePatchSlot();
            applyOverrides(v.overrides, v.overrideCount, v.patchSlots[i]);
            compileRoutes(v.patchSlots[i], v.slotRoutes[i]);
            v.followPatch(&v.patchSlots[i], &v.slotRoutes[i], i);
        }
    }
}

void Engine::applyOverrides(const ParamOverride* list, int32_t count, Patch& target) const
{
    const std::vector<double>& src = patch->values;
    if (target.values.size() != src.size())
        target.values.resize(src.size()); // only a target that was never sized
    std::copy(src.begin(), src.end(), target.values.begin());
    const int32_t n = std::min(count, static_cast<int32_t>(Event::kMaxOverrides));
    const int32_t size = static_cast<int32_t>(target.values.size());
    for (int32_t i = 0; i < n; ++i) {
        const int32_t slot = list[i].slot;
        if (slot >= 0 && slot < size)
            target.values[static_cast<size_t>(slot)] = overrideValue(slot, list[i].value);
    }
}

void Engine::applyPatchOverrides(const Event& e)
{
    const int32_t* idx = ParamIndex::get();
    const int32_t n = std::min(e.patchOverrideCount, static_cast<int32_t>(Event::kMaxPatchOverrides));
    const int32_t size = static_cast<int32_t>(patch->values.size());
    for (int32_t i = 0; i < n; ++i) {
        const int32_t slot = e.patchOverrides[i].slot;
        if (slot < 0 || slot >= size)
            continue;
        const double value = overrideValue(slot, e.patchOverrides[i].value);
        patch->values[static_cast<size_t>(slot)] = value;
        for (int m = 0; m < 8; ++m)
            if (slot == idx[ParamIndex::macros + m])
                macros[m] = value;
    }
    compile();
}

void Engine::handleEvent(Event& e)
{
    switch (e.type) {
    case Event::PitchBend:
        bend = clampUnitOrZero(e.value, -1.0, 1.0);
        return;
    case Event::ModWheel:
        modWheel = clampUnitOrZero(e.value, 0.0, 1.0);
        return;
    case Event::Sustain:
        setSustain(e.sustainDown);
        return;
    case Event::Transport:
        // Values that are not finite would turn every beat position into
        // not-a-number (silencing tempo-locked sounds): they are ignored.
        if (e.tempo > 0.0 && std::isfinite(e.tempo))
            tempo = e.tempo;
        if (e.hasPosition && std::isfinite(e.position))
            beatOrigin = e.position;
        return;
    case Event::ClearTimed:
        pending.clear();
        return;
    case Event::SetMacro:
        if (e.macroIndex >= 0 && e.macroIndex < 8) {
            const double value = clampUnitOrZero(e.value, 0.0, 1.0);
            macros[e.macroIndex] = value;
            patch->values[static_cast<size_t>(ParamIndex::get()[ParamIndex::macros + e.macroIndex])] = value;
        }
        return;
    case Event::PatchOverrides:
        applyPatchOverrides(e);
        return;
    case Event::SetPatch:
        if (e.patch != nullptr) {
            Patch* p = e.patch;
            e.patch = nullptr;
            setPatch(p);
        }
        return;
    case Event::RenderSettings:
        if (e.hasSmoothSync)
            smoothSync = e.smoothSync;
        if (e.hasVoiceGain && std::isfinite(e.voiceGain))
            voiceGain = e.voiceGain;
        return;
    default:
        break;
    }
    // A non-finite due time would hold up the timed list forever: such an
    // event is performed at once.
    // With the timed list full the event is dropped, as with a full ring.
    if (e.timed && std::isfinite(e.time) && !(e.time <= now))
        insertPending(e);
    else
        performEvent(e);
}

void Engine::performEvent(const Event& e)
{
    switch (e.type) {
    case Event::NoteOn:
        if (e.velocity > 0.0) {
            const double step = e.hasStep ? clampUnitOrZero(e.step, 0.0, 1.0) : 0.0;
            const int32_t key = clampedKey(e.note);
            const double velocity = std::min(127.0, e.velocity) / 127.0;
            noteOn(key, velocity, e.accent, e.slide, e.overrides, e.overrideCount, step);
            return;
        }
        [[fallthrough]];
    case Event::NoteOff:
        noteOff(e.hasNote, clampedKey(e.note));
        return;
    case Event::AllNotesOff:
        noteStack.clear();
        sustainedKeys.clear();
        for (auto& v : voices)
            if (v->active && v->held)
                v->release();
        return;
    case Event::Reset:
        noteStack.clear();
        monoVoices.clear();
        sustainedKeys.clear();
        pending.clear();
        stopActiveVoices();
        return;
    default:
        return;
    }
}

bool Engine::processIdle(int32_t numSamples, int32_t internalSamples, float* left, float* right,
                         double blockStartSeconds)
{
    for (const auto& v : voices)
        if (v->active)
            return false;
    if (!pending.empty()
        && internalSamples - 1 >= (pending.front().time - blockStartSeconds) * internalRate)
        return false;
    blockStart = blockStartSeconds;
    sampleCounter += internalSamples;
    const int32_t* idx = ParamIndex::get();
    const double* v = patch->values.data();
    OutputSettings s;
    s.chorusMix = v[idx[ParamIndex::characterChorusMix]];
    s.chorusRate = v[idx[ParamIndex::characterChorusRate]];
    output.runChorusClock(numSamples, s);
    std::fill(left, left + numSamples, 0.0f);
    std::fill(right, right + numSamples, 0.0f);
    return true;
}

// Internal-rate samples past the 16-sample control grid at clock `counter`
// (samples rendered so far).
int32_t Engine::gridPhase(double counter)
{
    // For 0 <= counter < 2^63, fmod(counter, 16) is counter less a multiple
    // of 16, so its whole part is that of counter modulo 16.
    if (counter >= 0.0 && counter < 9223372036854775808.0)
        return static_cast<int32_t>(static_cast<int64_t>(counter) & 15);
    return static_cast<int32_t>(std::fmod(counter, 16.0));
}

// A voice's control update at the start of a chunk `phase` samples past the
// control grid, `position` internal-rate samples into the block: every 16
// samples on the grid, and on reaching it for a voice started off it.
void Engine::updateForChunk(Voice& voice, int32_t phase, int32_t position)
{
    if (phase == 0)
        voice.updateControl(16, position);
    else if (voice.offGrid)
        voice.updateControl(16 - phase, position);
}

// A block rendered with the crew's help: the voices active at its start, cut
// into parts of whole units; each part's thread updates and renders its
// voices through the block's control chunks, as the chunk loop of process
// would.
struct Engine::SharedBlock {
    Engine* engine;
    int32_t count;
    int32_t unit;        // voices per unit
    int32_t units;
    int32_t parts;
    int32_t length;      // internal-rate samples in the block
    double counter;      // sampleCounter at the block's start
    float* left;
    float* right;
};

void Engine::renderPart(void* block, int32_t part)
{
    const SharedBlock& b = *static_cast<const SharedBlock*>(block);
    Engine& e = *b.engine;
    const int32_t begin = std::min(b.count, part * b.units / b.parts * b.unit);
    const int32_t end = std::min(b.count, (part + 1) * b.units / b.parts * b.unit);
    float* left = b.left;
    float* right = b.right;
    int32_t stride = 0;
    if (part > 0) {
        // Rows of their own for the voices after the first part's; the first
        // part's voices add into the mix as they would alone. A row starts
        // at -0, which leaves any sum as it is: a row sample is exactly what
        // its voice added, or -0 where it added nothing.
        left = e.shareRows.data() + begin * b.length;
        right = e.shareRows.data() + (kVoiceCount + begin) * b.length;
        stride = b.length;
        std::fill(left, left + (end - begin) * b.length, -0.0f);
        std::fill(right, right + (end - begin) * b.length, -0.0f);
    }
    Voice* list[kVoiceCount];
    int32_t row[kVoiceCount];
    double counter = b.counter;
    int32_t v = 0;
    do {
        const int32_t phase = gridPhase(counter);
        const int32_t to = std::min(v + 16 - phase, b.length);
        // A voice that ended is left out, as the chunk loop leaves it out.
        int32_t count = 0;
        for (int32_t g = begin; g < end; ++g) {
            Voice& voice = *e.shareList[g];
            if (!voice.active)
                continue;
            updateForChunk(voice, phase, v);
            row[count] = g - begin;
            list[count++] = &voice;
        }
        if (stride == 0) {
            Voice::renderVoices(list, count, left, right, v, to);
        } else {
            // Each voice keeps its row: voices in neighbouring rows render in
            // one call, and a voice that ended leaves a gap.
            for (int32_t k = 0; k < count;) {
                int32_t r = k + 1;
                while (r < count && row[r] == row[k] + (r - k))
                    ++r;
                Voice::renderVoices(list + k, r - k, left + row[k] * stride, right + row[k] * stride, v, to, stride);
                k = r;
            }
        }
        counter += to - v;
        v = to;
    } while (v < b.length);
}

bool Engine::renderBlockShared(int32_t n, float* left, float* right)
{
    if (crew == nullptr || crew->size() < 2)
        return false;
    // A timed event that may fall due in the block needs the chunk loop.
    if (!pending.empty() && (pending.front().time - blockStart) * internalRate < n)
        return false;
    int32_t count = 0;
    for (auto& vp : voices) {
        if (!vp->active)
            continue;
        // Updates that draw from the shared generator must run in list order.
        if (vp->updateDrawsShared())
            return false;
        shareList[count++] = vp.get();
    }
    const int32_t unit = std::max(1, kShareUnit / oversampling);
    if (count < 2 * unit)
        return false;
    if (shareRows.size() < static_cast<size_t>(2 * kVoiceCount * n))
        shareRows.resize(static_cast<size_t>(2 * kVoiceCount * n));

    SharedBlock b;
    b.engine = this;
    b.count = count;
    b.unit = unit;
    b.units = (count + unit - 1) / unit;
    b.parts = std::min(crew->size(), b.units);
    b.length = n;
    b.counter = sampleCounter;
    b.left = left;
    b.right = right;
    crew->run(b.parts, &Engine::renderPart, &b);
    ++sharedBlockCount;

    // The other parts' rows into the mix in list order: every mix sample is
    // the same sum in the same order as when one thread renders (adding a
    // row's -0 where its voice added nothing leaves the mix as it is).
    const int32_t firstRow = b.units / b.parts * unit;
    for (int32_t g = firstRow; g < count; ++g) {
        const float* rl = shareRows.data() + g * n;
        const float* rr = shareRows.data() + (kVoiceCount + g) * n;
        for (int32_t i = 0; i < n; ++i) {
            left[i] += rl[i];
            right[i] += rr[i];
        }
    }

    // The clock as the chunk loop leaves it.
    int32_t v = 0;
    do {
        const int32_t phase = gridPhase(sampleCounter);
        const int32_t to = std::min(v + 16 - phase, n);
        blockPosition = v;
        sampleCounter += to - v;
        v = to;
    } while (v < n);
    return true;
}

void Engine::process(float* left, float* right, int32_t numSamples, double blockStartSeconds)
{
    // 1. Events queued since the last call, in order: only those already
    // there now, so producers that keep posting cannot hold the block up.
    int32_t r = eventRead.load(std::memory_order_relaxed);
    const int32_t w = eventWrite.load(std::memory_order_acquire);
    while (r != w) {
        Event e = eventRing[r];
        eventRing[r].patch = nullptr;
        r = (r + 1) & (kEventRingSize - 1);
        eventRead.store(r, std::memory_order_release);
        handleEvent(e);
    }
    if (numSamples <= 0)
        return;

    const int32_t n = oversampling * numSamples;

    // 2. The silent fast path.
    const int32_t chorusLen = output.chorusLength();
    const int32_t idleAfter = (chorusLen + numSamples - 1) / numSamples + 1;
    if (idleBlockCount > idleAfter && processIdle(numSamples, n, left, right, blockStartSeconds)) {
        now = blockStartSeconds;
        return;
    }

    // 3. Voices at the internal rate, cut at the control grid and at due timed events.
    if (static_cast<int32_t>(mixLeft.size()) < n) {
        mixLeft.resize(static_cast<size_t>(n));
        mixRight.resize(static_cast<size_t>(n));
    }
    std::fill(mixLeft.begin(), mixLeft.begin() + n, 0.0f);
    std::fill(mixRight.begin(), mixRight.begin() + n, 0.0f);
    blockStart = blockStartSeconds;
    float* ml = mixLeft.data();
    float* mr = mixRight.data();

    if (!renderBlockShared(n, ml, mr)) {
        int32_t v = 0;
        do {
            while (!pending.empty() && v >= (pending.front().time - blockStart) * internalRate) {
                blockPosition = v;
                const Event e = pending.front();
                pending.erase(pending.begin());
                performEvent(e);
            }
            const int32_t phase = gridPhase(sampleCounter);
            int32_t end = std::min(v + 16 - phase, n);
            if (!pending.empty()) {
                const double a = std::ceil((pending.front().time - blockStart) * internalRate);
                if (a > v && end > a)
                    end = static_cast<int32_t>(a);
            }
            blockPosition = v;
            // Control updates first, then the renders: a render never touches what
            // another voice's update reads, and renderVoices adds the voices into
            // the mix in list order, so the result equals updating and rendering
            // each voice in turn.
            int32_t count = 0;
            for (auto& vp : voices) {
                Voice& voice = *vp;
                if (!voice.active)
                    continue;
                updateForChunk(voice, phase, v);
                renderList[count++] = &voice;
            }
            Voice::renderVoices(renderList, count, ml, mr, v, end);
            sampleCounter += end - v;
            v = end;
        } while (v < n);
    }

    // 4. Output chain at the output rate.
    const int32_t* idx = ParamIndex::get();
    const double* pv = patch->values.data();
    OutputSettings s;
    s.era = pv[idx[ParamIndex::characterEra]];
    s.tilt = pv[idx[ParamIndex::characterTilt]];
    s.volume = pv[idx[ParamIndex::characterVolume]];
    s.chorusMix = pv[idx[ParamIndex::characterChorusMix]];
    s.chorusRate = pv[idx[ParamIndex::characterChorusRate]];
    s.chorusDepth = pv[idx[ParamIndex::characterChorusDepth]];
    s.chorusSpread = pv[idx[ParamIndex::characterChorusSpread]];
    float peak = 0.0f;
    if (output.run(ml, mr, oversampling, numSamples, s, left, right, peak))
        stopActiveVoices();

    // 5. Idle bookkeeping.
    bool anyActive = false;
    for (const auto& vp : voices)
        anyActive = anyActive || vp->active;
    if (anyActive || static_cast<double>(peak) >= 0.0000001)
        idleBlockCount = 0;
    else
        ++idleBlockCount;
    now = blockStartSeconds;
}

} // namespace orvel::fm
