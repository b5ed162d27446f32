#pragma once

// One FM synthesizer instance: 40 voices, one current patch, an event input
// and a stereo output.
//
// Threads: one thread renders (process, and through it every event and note
// operation). postEvent may be called from any thread; producers serialise on
// the ring mutex and the renderer reads the ring without a lock. Replaced
// patches leave through the retired-patch ring, which one other thread may
// drain with takeRetiredPatch while the engine renders. An offline render
// may share its voices' work with the helper threads of a RenderCrew
// (shareRenderWith); process then returns only when they are done.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "fm/event.h"
#include "fm/output_chain.h"
#include "fm/patch/patch.h"
#include "fm/render_crew.h"
#include "fm/voice/engine_numeric.h"
#include "fm/voice/route_table.h"
#include "fm/voice/voice.h"
#include "fm/voice/voice_context.h"
#include "fm/voice/voice_start.h"
#include "fm/wavetable/wavetable_bank.h"

namespace orvel::fm {

// The semitone offsets of a chord in ascending order.
struct ChordNotes {
    int32_t offsets[8] = {};
    int32_t count = 0;
};

// The offsets of chord type `chordType` (type 0 outside the table) with the
// inversion (clamped to -3..3) applied.
ChordNotes chordNotes(int32_t chordType, int32_t inversion);

// Compiles a patch's matrix and macro mapping rows into routes, and the
// operators' effective ratios.
void compileRoutes(const Patch& patch, RouteTable& table);

// The VoiceContext part holds what the voices read (rates, clock,
// controllers, macros, generator, banks).
class Engine : public VoiceContext {
public:
    static constexpr int kVoiceCount = 40;
    static constexpr int kEventRingSize = 256;
    static constexpr int kRetiredRingSize = 64;
    static constexpr int kPendingReserve = 1024;
    static constexpr int kKeyListReserve = 130;

    Engine(double sampleRate, const Patch& initial);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Recompiles after the current patch or hqRateLimit changed. Rendering
    // thread only (or while nothing renders).
    void compile();

    // Applies the events queued when it starts (later ones wait for the next
    // call), then renders numSamples output samples into left and right
    // (overwriting them); blockStartSeconds is the engine time of the first
    // sample.
    void process(float* left, float* right, int32_t numSamples, double blockStartSeconds);

    // The silent fast path of process; false when the block needs rendering.
    bool processIdle(int32_t numSamples, int32_t internalSamples, float* left, float* right,
                     double blockStartSeconds);

    // Queues a copy of the event for the next process call. Any thread.
    // False when the ring is full: the event is dropped and, for a set-patch
    // event, the patch stays with the caller, who must free it.
    bool postEvent(const Event& e);

    // Inserts a copy into the timed list. Rendering thread, between process
    // calls. The engine never takes ownership of a patch given this way.
    // False when the list already holds kPendingReserve events: the event is
    // dropped. (A timed event from the ring finding the list full is dropped
    // too.)
    bool addTimedEvent(const Event& e);

    // Shares the voice render of later process calls with the crew's helpers
    // (null, the default: the rendering thread renders alone). The samples
    // are the same either way. For offline renders only: the crew's threads
    // run beside the render and process waits for them (and may allocate).
    // The crew must outlive its use. Rendering thread only.
    void shareRenderWith(RenderCrew* c) { crew = c; }
    // Blocks rendered with the crew's help so far.
    int64_t sharedBlocks() const { return sharedBlockCount; }

    // Installs a heap patch and takes ownership; the replaced patch goes to the
    // retired-patch ring (deleted at once when the ring is full).
    void setPatch(Patch* p);

    // Removes the oldest retired patch (null when none) and hands it to the
    // caller. One consumer thread at a time.
    Patch* takeRetiredPatch();

    const Patch& currentPatch() const { return *patch; }
    const RouteTable& currentRoutes() const { return routeTable; }
    // Consecutive silent blocks; above the chorus drain time process takes the idle path.
    int32_t idleBlocks() const { return idleBlockCount; }
    Voice& voice(int i) { return *voices[static_cast<size_t>(i)]; }
    const Voice& voice(int i) const { return *voices[static_cast<size_t>(i)]; }

    // Note allocation.
    void noteOn(int32_t key, double velocity, bool accent, bool slide, const ParamOverride* overrides,
                int32_t overrideCount, double step);
    void noteOff(bool hasNote, int32_t key);
    void setSustain(bool down);
    // Fills stealList with n voices to start (fading out victims beyond limit).
    void stealVoices(int32_t n, int32_t limit);

    // The current patch's values with the overrides written over them.
    void applyOverrides(const ParamOverride* list, int32_t count, Patch& target) const;

    // ---- State read by the voices and by tests. ----
    // (With the VoiceContext members.)
    double sampleRate = 0.0;
    int32_t oversampling = 1;
    double hqRateLimit = 0.0;
    double now = 0.0;
    bool sustain = false;
    std::vector<int32_t> sustainedKeys;
    std::vector<std::unique_ptr<Voice>> voices;
    std::vector<Event> pending;
    std::vector<Voice*> monoVoices;
    std::vector<int32_t> noteStack;

    OutputChain output;

private:
    // Shared renders split the voice list into parts of whole units: four
    // voices (one vector pack), two when the engine oversamples, so that a
    // unit is about the same work at either rate.
    static constexpr int32_t kShareUnit = 4;
    struct SharedBlock;

    // The voices' updates and renders of a whole block of n internal-rate
    // samples shared with the crew; false (nothing done) when there is no
    // crew, an event may fall due in the block, too few voices sound, or an
    // update must run in list order.
    bool renderBlockShared(int32_t n, float* left, float* right);
    static void renderPart(void* block, int32_t part);
    static int32_t gridPhase(double counter);
    static void updateForChunk(Voice& voice, int32_t phase, int32_t position);
    void handleEvent(Event& e);
    void performEvent(const Event& e);
    bool insertPending(const Event& e);
    void applyPatchOverrides(const Event& e);
    void stopActiveVoices();
    double fadeSamples() const;

    std::unique_ptr<Patch> patch;
    RouteTable routeTable;

    Event eventRing[kEventRingSize];
    std::atomic<int32_t> eventWrite{0};
    std::atomic<int32_t> eventRead{0};
    std::mutex ringMutex;

    Patch* retiredRing[kRetiredRingSize] = {};
    std::atomic<int32_t> retiredWrite{0};
    std::atomic<int32_t> retiredRead{0};
    std::mutex retireMutex;

    Voice* renderList[kVoiceCount] = {};
    std::vector<Voice*> stealList;
    std::vector<Voice*> soundingList;
    std::vector<Voice*> heldMonoList;
    std::vector<int32_t> replayKeys;

    Patch scratchPatch;
    RouteTable scratchRoutes;

    std::vector<float> mixLeft;
    std::vector<float> mixRight;
    RenderCrew* crew = nullptr;
    int64_t sharedBlockCount = 0;
    // A shared block's voices, and the rows where voice g of them adds its
    // samples when not in the first part: [g * n, (g + 1) * n) of the left
    // half and of the right half.
    Voice* shareList[kVoiceCount] = {};
    std::vector<float> shareRows;
    int32_t idleBlockCount = 0;
};

} // namespace orvel::fm
