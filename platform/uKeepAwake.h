// Keeps the computer from going to sleep while an update runs (one backend per OS).
// Windows: SetThreadExecutionState on the thread that holds it. Linux: a sleep inhibitor of
// logind over D-Bus (libsystemd loaded when it is first needed, so none is required), nothing
// when logind is not running.
#pragma once

#include <memory>

class TKeepAwake {
public:
    TKeepAwake();   // asks the system; silently nothing where it cannot
    ~TKeepAwake();  // gives the request back
    TKeepAwake(const TKeepAwake&) = delete;
    TKeepAwake& operator=(const TKeepAwake&) = delete;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// For tests: while a hook is set, holding and giving back call it (bHold true, then false) in
// place of the system. nullptr: the system again.
using TKeepAwakeHook = void (*)(bool bHold);
void SetKeepAwakeHook(TKeepAwakeHook hook);
// The hook set now (for the backends).
TKeepAwakeHook KeepAwakeHook();
