// The sleep inhibitor against a stand-in logind: a private D-Bus daemon named by
// DBUS_SYSTEM_BUS_ADDRESS, and on it a service that owns logind's name and answers Inhibit as
// logind does, with one end of a pipe whose other end it watches: the inhibitor is held until
// every copy of the end it gave away is closed.
#include "uChildProcess.h"
#include "uKeepAwake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The parts of libsystemd's sd-bus that a service needs (a stable ABI; no headers needed).
struct sd_bus;
struct sd_bus_message;
struct sd_bus_error;
using THandler = int (*)(sd_bus_message*, void*, sd_bus_error*);

struct TSdBus {
    int (*openSystem)(sd_bus**) = nullptr;
    int (*requestName)(sd_bus*, const char*, std::uint64_t) = nullptr;
    int (*addObject)(sd_bus*, void**, const char*, THandler, void*) = nullptr;
    int (*process)(sd_bus*, sd_bus_message**) = nullptr;
    int (*wait)(sd_bus*, std::uint64_t) = nullptr;
    int (*isMethodCall)(sd_bus_message*, const char*, const char*) = nullptr;
    int (*read)(sd_bus_message*, const char*, ...) = nullptr;
    int (*reply)(sd_bus_message*, const char*, ...) = nullptr;
    sd_bus* (*close)(sd_bus*) = nullptr;

    static const TSdBus* Load()
    {
        static const TSdBus bus = [] {
            TSdBus b;
            if (void* lib = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL)) {
                const auto symbol = [lib](auto& f, const char* name) {
                    f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(lib, name));
                };
                symbol(b.openSystem, "sd_bus_open_system");
                symbol(b.requestName, "sd_bus_request_name");
                symbol(b.addObject, "sd_bus_add_object");
                symbol(b.process, "sd_bus_process");
                symbol(b.wait, "sd_bus_wait");
                symbol(b.isMethodCall, "sd_bus_message_is_method_call");
                symbol(b.read, "sd_bus_message_read");
                symbol(b.reply, "sd_bus_reply_method_return");
                symbol(b.close, "sd_bus_flush_close_unref");
            }
            return b;
        }();
        const bool bLoaded = bus.openSystem && bus.requestName && bus.addObject && bus.process &&
                             bus.wait && bus.isMethodCall && bus.read && bus.reply && bus.close;
        return bLoaded ? &bus : nullptr;
    }
};

// stdout a pipe, stderr to the file.
TChildStdio StdioWithErrors(const fs::path& file)
{
    TChildStdio stdio;
    stdio.errFile = file.string();
    return stdio;
}

// A private bus: a dbus-daemon of its own, its address exported as the system bus's.
class TPrivateBus {
public:
    explicit TPrivateBus(const fs::path& folder)
        : FDaemon("/usr/bin/dbus-daemon",
                  {"--session", "--nofork", "--print-address",
                   "--address=unix:path=" + (folder / "bus").string()},
                  StdioWithErrors(folder / "dbus-daemon.err"))
    {
        if (FDaemon.Started() && FDaemon.ReadLine(FAddress))
            setenv("DBUS_SYSTEM_BUS_ADDRESS", FAddress.c_str(), 1);
    }
    ~TPrivateBus() { unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }
    bool Up() const { return !FAddress.empty(); }

private:
    TChildProcess FDaemon;
    std::string FAddress;
};

// logind as far as Inhibit goes, served on a thread of its own.
class TStandInLogind {
public:
    explicit TStandInLogind(const TSdBus& b) : FBus(b), FThread([this] { Serve(); }) {}
    ~TStandInLogind()
    {
        FStop = true;
        FThread.join();
        for (const int fd : FHeld)
            ::close(fd);
    }

    bool WaitUntilServing()
    {
        for (auto end = std::chrono::steady_clock::now() + 30s;
             !FServing && !FFailed && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(10ms);
        return FServing;
    }
    // The arguments of each Inhibit call so far ("what|who|why|mode").
    std::vector<std::string> Calls()
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        return FCalls;
    }
    // Whether the n-th inhibitor is released (every copy of its end closed), waiting up to timeout.
    bool Released(std::size_t n, std::chrono::milliseconds timeout)
    {
        int fd = -1;
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            if (n >= FHeld.size())
                return false;
            fd = FHeld[n];
        }
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, static_cast<int>(timeout.count())) == 1 && (p.revents & POLLHUP);
    }

private:
    static int OnMessage(sd_bus_message* m, void* self, sd_bus_error*)
    {
        return static_cast<TStandInLogind*>(self)->Answer(m);
    }

    int Answer(sd_bus_message* m)
    {
        if (FBus.isMethodCall(m, "org.freedesktop.login1.Manager", "Inhibit") <= 0)
            return 0;
        const char *what = "", *who = "", *why = "", *mode = "";
        int ends[2];
        if (FBus.read(m, "ssss", &what, &who, &why, &mode) < 0 || pipe2(ends, O_CLOEXEC) != 0)
            return -EINVAL;
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            FCalls.push_back(std::string(what) + "|" + who + "|" + why + "|" + mode);
            FHeld.push_back(ends[0]);
        }
        const int r = FBus.reply(m, "h", ends[1]);  // the message takes a copy of the end
        ::close(ends[1]);
        return r < 0 ? r : 1;
    }

    void Serve()
    {
        sd_bus* bus = nullptr;
        if (FBus.openSystem(&bus) < 0 || FBus.requestName(bus, "org.freedesktop.login1", 0) < 0 ||
            FBus.addObject(bus, nullptr, "/org/freedesktop/login1", &OnMessage, this) < 0) {
            FFailed = true;
            if (bus)
                FBus.close(bus);
            return;
        }
        FServing = true;
        while (!FStop)
            if (FBus.process(bus, nullptr) == 0)
                FBus.wait(bus, 50'000);
        FBus.close(bus);
    }

    const TSdBus& FBus;
    std::atomic<bool> FStop{false}, FServing{false}, FFailed{false};
    std::mutex FMutex;
    std::vector<std::string> FCalls;
    std::vector<int> FHeld;  // our end of each inhibitor handed out
    std::thread FThread;
};

class KeepAwakeOnLinux : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!(FBus = TSdBus::Load()))
            GTEST_SKIP() << "libsystemd.so.0 is not installed";
        if (!fs::exists("/usr/bin/dbus-daemon"))
            GTEST_SKIP() << "dbus-daemon is not installed (tools/install-deps.sh installs it)";
        char pattern[] = "/tmp/vemtra-keep-awake.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        FFolder = pattern;
    }
    void TearDown() override
    {
        if (!FFolder.empty())
            fs::remove_all(FFolder);
    }

    const TSdBus* FBus = nullptr;
    fs::path FFolder;
};

// Held from construction to destruction, with logind's arguments; each holder its own.
TEST_F(KeepAwakeOnLinux, HoldsASleepInhibitorOfLogindUntilDestroyed)
{
    TPrivateBus bus(FFolder);
    ASSERT_TRUE(bus.Up()) << "the private bus did not start";
    TStandInLogind logind(*FBus);
    ASSERT_TRUE(logind.WaitUntilServing()) << "the stand-in could not serve on the private bus";

    const std::string expected = "sleep|vemtra-update|A logger's firmware is being updated|block";
    {
        const TKeepAwake first;
        ASSERT_EQ(logind.Calls(), std::vector<std::string>{expected});
        {
            const TKeepAwake second;
            ASSERT_EQ(logind.Calls().size(), 2u);
            EXPECT_FALSE(logind.Released(0, 0ms));
            EXPECT_FALSE(logind.Released(1, 0ms));
        }
        EXPECT_TRUE(logind.Released(1, 30s)) << "the second holder's inhibitor is kept";
        EXPECT_FALSE(logind.Released(0, 200ms)) << "the first holder's inhibitor went with it";
    }
    EXPECT_TRUE(logind.Released(0, 30s)) << "the inhibitor is kept after its holder ended";
}

// A bus without logind, and a bus that is not there: nothing is held, and nothing said.
TEST_F(KeepAwakeOnLinux, SilentWithoutLogind)
{
    TPrivateBus bus(FFolder);
    ASSERT_TRUE(bus.Up()) << "the private bus did not start";
    const std::string address = getenv("DBUS_SYSTEM_BUS_ADDRESS");
    for (const std::string& where : {address, "unix:path=" + (FFolder / "none").string()}) {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", where.c_str(), 1);
        ::testing::internal::CaptureStderr();
        {
            const TKeepAwake holder;
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << where;
    }
}

}  // namespace
