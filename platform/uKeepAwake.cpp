/*
 * Holds one process-wide hook, atomic so that threads may set and read it concurrently.
 */
#include "uKeepAwake.h"

#include <atomic>

namespace {

std::atomic<TKeepAwakeHook> gKeepAwakeHook{nullptr};

}  // namespace

void SetKeepAwakeHook(TKeepAwakeHook hook)
{
    gKeepAwakeHook = hook;
}

TKeepAwakeHook KeepAwakeHook()
{
    return gKeepAwakeHook;
}
