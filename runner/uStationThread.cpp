/*
 * Runs the engine on its own thread and turns each Show into a picture, which Changed stores under
 * the mutex before it calls the window's callback. The window fetches the picture with Take from
 * its own thread. The other way goes only the interrupt count, an atomic that the loop passes to
 * every Step. When the engine has ended or thrown, one last picture marked as ended is sent.
 */
#include "uStationThread.h"

#include "uKeepAwake.h"

#include <memory>

using steady = std::chrono::steady_clock;

std::vector<TSlotPicture> PictureOf(const TStationSlots& slots, steady::time_point now)
{
    std::vector<TSlotPicture> pictures;
    for (const TSlot& s : slots.Slots()) {
        TSlotPicture& p = pictures.emplace_back();
        p.key = s.key;
        p.name = SlotName(s);
        p.state = s.state;
        p.text = SlotStateText(s);
        // The activity of the last unit stays in the slot after it ends, so it is read only while
        // one runs.
        p.percent = s.state == TSlotState::Updating ? s.activity.Percent() : 0;
        p.bRepeating = s.state == TSlotState::Updating && s.activity.Repeating();
        const auto elapsed = SlotElapsed(s, now);
        // Whole seconds: a picture changes once a second while a unit runs, not every step.
        p.seconds = static_cast<double>(
            std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    }
    return pictures;
}

// Turns what the engine tells into pictures; keeps the machine awake while units run.
class TStationThread::TObserver : public IStationObserver {
public:
    explicit TObserver(TStationThread& owner) : FOwner(owner) {}

    void Show(const TStationSlots& slots, steady::time_point now) override
    {
        TStationPicture p;
        p.slots = PictureOf(slots, now);
        p.passed = slots.Passed();
        p.failed = slots.Failed();
        p.bUnitsRunning = slots.AnyUpdating();
        p.bCancelling = FbCancelling;
        p.lostRecords = FpEngine ? FpEngine->LostRecords() : 0;
        // One object spans all overlapping units: it is made with the first and released when none
        // runs.
        if (p.bUnitsRunning && !FKeepAwake)
            FKeepAwake = std::make_unique<TKeepAwake>();
        else if (!p.bUnitsRunning)
            FKeepAwake.reset();
        FOwner.Changed(std::move(p), false);
    }
    void UnitEnded(const nlohmann::ordered_json&, const TRunResult&, const std::string&,
                   const TStationSlots& slots) override
    {
        Show(slots, steady::now());
    }
    // Calls no callback itself. The note waits in the picture, and the next Changed reports it
    // because pending notes count as a change.
    void Note(const std::string& text) override
    {
        const std::lock_guard lock(FOwner.FMutex);
        FOwner.FPicture.notes.push_back(text);
    }
    void Cancelling() override { FbCancelling = true; }
    void SetEngine(const TStationEngine* engine) { FpEngine = engine; }

private:
    TStationThread& FOwner;
    bool FbCancelling = false;
    const TStationEngine* FpEngine = nullptr;
    std::unique_ptr<TKeepAwake> FKeepAwake;
};

// The engine is built on the new thread, while image and log are only referenced: both must
// outlive this object.
TStationThread::TStationThread(TStationSetup setup, const TArmedImage& image, TStationLog& log,
                               std::function<void()> changed)
    : FChanged(std::move(changed)),
      FThread([this, s = std::move(setup), &image, &log]() mutable { Run(std::move(s), image, log); })
{
}

TStationThread::~TStationThread()
{
    // Two interrupts end the units at once, however often Stop was called before. The join must
    // not happen on the station's thread, so changed may not destroy this object.
    FnInterrupts = 2;
    FThread.join();
}

void TStationThread::Run(TStationSetup setup, const TArmedImage& image, TStationLog& log)
{
    TObserver observer(*this);
    try {
        TStationEngine engine(std::move(setup), image, log, observer);
        observer.SetEngine(&engine);
        engine.Arm();
        while (!engine.Ended())
            engine.Step(FnInterrupts.load());
        observer.Show(engine.Slots(), steady::now());
        // The engine dies with this block, but the observer lives on.
        observer.SetEngine(nullptr);
    } catch (const std::exception& e) {
        observer.Note(std::string("The station stopped: ") + e.what());
    }
    TStationPicture last;
    {
        const std::lock_guard lock(FMutex);
        // Starts from the last picture, so the slots and counts stay visible after the end, also
        // after an exception.
        last = FPicture;
        last.notes.clear();
    }
    last.bEnded = true;
    last.bUnitsRunning = false;
    Changed(std::move(last), true);
}

void TStationThread::Changed(TStationPicture picture, bool bForce)
{
    {
        const std::lock_guard lock(FMutex);
        // Notes not yet taken move on to the new picture, which would otherwise overwrite them.
        picture.notes = std::move(FPicture.notes);
        const bool bSame = picture.slots == FPicture.slots && picture.passed == FPicture.passed &&
                           picture.failed == FPicture.failed &&
                           picture.bCancelling == FPicture.bCancelling &&
                           picture.bEnded == FPicture.bEnded && picture.notes.empty();
        FPicture = std::move(picture);
        if (bSame && !bForce)
            return;
    }
    // Called without the lock, so that the callback may call Take; the mutex is not recursive.
    FChanged();
}

TStationPicture TStationThread::Take()
{
    const std::lock_guard lock(FMutex);
    // A copy: a second Take gives the same slots again, but no notes.
    TStationPicture p = FPicture;
    FPicture.notes.clear();
    return p;
}
