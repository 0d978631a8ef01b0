/*
 * Asks Windows not to sleep when idle for as long as the object lives. The request belongs to the
 * calling thread, so the object must be destroyed on the thread that created it. The hook is read
 * once, so both calls go to the same place.
 */
#include <windows.h>

#include "uKeepAwake.h"

struct TKeepAwake::TImpl {
    TKeepAwakeHook hook = KeepAwakeHook();
};

TKeepAwake::TKeepAwake() : FImpl(std::make_unique<TImpl>())
{
    if (FImpl->hook)
        FImpl->hook(true);
    else
        SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
}

TKeepAwake::~TKeepAwake()
{
    if (FImpl->hook)
        FImpl->hook(false);
    else
        SetThreadExecutionState(ES_CONTINUOUS);
}
