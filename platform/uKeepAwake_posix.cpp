// The sleep inhibitor of logind: the file descriptor its Inhibit call returns holds it until it
// is closed. libsystemd is loaded at run time; without it, or without logind, nothing is held.
#include "uKeepAwake.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The parts of sd-bus used here (their ABI is stable).
struct sd_bus;
struct sd_bus_message;
struct sd_bus_error {
    const char* name;
    const char* message;
    int need_free;
};

struct TSdBus {
    int (*openSystem)(sd_bus**) = nullptr;
    int (*callMethod)(sd_bus*, const char*, const char*, const char*, const char*, sd_bus_error*,
                      sd_bus_message**, const char*, ...) = nullptr;
    int (*messageRead)(sd_bus_message*, const char*, ...) = nullptr;
    sd_bus_message* (*messageUnref)(sd_bus_message*) = nullptr;
    sd_bus* (*busUnref)(sd_bus*) = nullptr;
    void (*errorFree)(sd_bus_error*) = nullptr;

    bool Loaded() const
    {
        return openSystem && callMethod && messageRead && messageUnref && busUnref && errorFree;
    }
};

template <class F>
void Symbol(void* lib, const char* name, F& f)
{
    f = reinterpret_cast<F>(dlsym(lib, name));
}

const TSdBus& SdBus()
{
    static const TSdBus bus = [] {
        TSdBus b;
        void* lib = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return b;
        Symbol(lib, "sd_bus_open_system", b.openSystem);
        Symbol(lib, "sd_bus_call_method", b.callMethod);
        Symbol(lib, "sd_bus_message_read", b.messageRead);
        Symbol(lib, "sd_bus_message_unref", b.messageUnref);
        Symbol(lib, "sd_bus_flush_close_unref", b.busUnref);
        Symbol(lib, "sd_bus_error_free", b.errorFree);
        return b;
    }();
    return bus;
}

// Whether logind runs: it keeps this folder while it does. A private bus named by
// DBUS_SYSTEM_BUS_ADDRESS (a stand-in) is asked whatever the folder says.
bool LogindRuns()
{
    return access("/run/systemd/seats", F_OK) == 0 || getenv("DBUS_SYSTEM_BUS_ADDRESS") != nullptr;
}

// The inhibitor's descriptor (a copy of our own), or -1.
int TakeInhibitor()
{
    const TSdBus& b = SdBus();
    if (!b.Loaded() || !LogindRuns())
        return -1;
    sd_bus* bus = nullptr;
    if (b.openSystem(&bus) < 0)
        return -1;
    sd_bus_error error{nullptr, nullptr, 0};
    sd_bus_message* reply = nullptr;
    int fd = -1;
    if (b.callMethod(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                     "org.freedesktop.login1.Manager", "Inhibit", &error, &reply, "ssss", "sleep",
                     "vemtra-update", "A logger's firmware is being updated", "block") >= 0) {
        int lent = -1;
        if (b.messageRead(reply, "h", &lent) >= 0 && lent >= 0)
            fd = fcntl(lent, F_DUPFD_CLOEXEC, 3);
    }
    b.errorFree(&error);
    if (reply)
        b.messageUnref(reply);
    b.busUnref(bus);
    return fd;
}

}  // namespace

struct TKeepAwake::TImpl {
    TKeepAwakeHook hook = KeepAwakeHook();
    int fd = -1;
};

TKeepAwake::TKeepAwake() : FImpl(std::make_unique<TImpl>())
{
    if (FImpl->hook)
        FImpl->hook(true);
    else
        FImpl->fd = TakeInhibitor();
}

TKeepAwake::~TKeepAwake()
{
    if (FImpl->hook)
        FImpl->hook(false);
    else if (FImpl->fd >= 0)
        close(FImpl->fd);
}
