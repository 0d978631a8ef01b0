// A station driven on a thread of its own, for a window that must not wait: the engine steps
// there, and what it shows is kept as a picture that the window takes when told that it changed.
#pragma once

#include "uStationEngine.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One slot as the window draws it.
struct TSlotPicture {
    std::string key;
    std::string name;  // SlotName
    TSlotState state = TSlotState::Waiting;
    std::string text;  // SlotStateText
    int percent = 0;   // Updating
    bool bRepeating = false;
    double seconds = 0;  // the unit's time so far or in all; how long a held port has waited
    bool operator==(const TSlotPicture&) const = default;
};

struct TStationPicture {
    std::vector<TSlotPicture> slots;
    int passed = 0, failed = 0;
    int lostRecords = 0;       // records the log did not take
    bool bCancelling = false;  // stopped; the running units end at their next exchange
    bool bEnded = false;       // stopped and no unit runs: the thread has ended
    bool bUnitsRunning = false;
    std::vector<std::string> notes;  // lines for the technician since the last Take
};

class TStationThread {
public:
    // Arms at once. changed is called on the station's thread whenever the picture changed
    // (at most every 250 ms for elapsed times, at once for a state); it must not block.
    TStationThread(TStationSetup setup, const TArmedImage& image, TStationLog& log,
                   std::function<void()> changed);
    // Stops at once (the units are asked to end) and joins the thread.
    ~TStationThread();
    TStationThread(const TStationThread&) = delete;
    TStationThread& operator=(const TStationThread&) = delete;

    // The first stops arming and cancels the running units at their next exchange; the second
    // ends them at once.
    void Stop() { ++FnInterrupts; }
    // The picture now; its notes are handed out once.
    TStationPicture Take();

private:
    class TObserver;
    void Run(TStationSetup setup, const TArmedImage& image, TStationLog& log);
    void Changed(TStationPicture picture, bool bForce);

    std::function<void()> FChanged;
    std::atomic<int> FnInterrupts{0};
    std::mutex FMutex;  // guards FPicture
    TStationPicture FPicture;
    std::thread FThread;  // last: it uses the rest
};

// The picture of the slots at now.
std::vector<TSlotPicture> PictureOf(const TStationSlots& slots,
                                    std::chrono::steady_clock::time_point now);
