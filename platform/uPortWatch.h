// Arrivals and removals of serial ports, as the system reports them (one backend per OS).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Wakes its waiter when a port may have come or gone. Linux: inotify on /dev, /dev/serial and
// /dev/serial/by-id and on the folders of the named ports (a folder that appears later is
// watched from then on); where inotify fails (the user's limit of instances or watches reached),
// at least every 250 ms instead. Windows: the change notification of the registry's port list,
// and at least every 250 ms (a port that is not listed there, such as one mapped by hand, is seen
// by polling). What changed is not said: the caller lists the ports again.
class TPortWatch {
public:
    // ports: the ports named by the user, which may not exist yet ("" none).
    explicit TPortWatch(const std::vector<std::string>& ports);
    ~TPortWatch();
    TPortWatch(const TPortWatch&) = delete;
    TPortWatch& operator=(const TPortWatch&) = delete;

    // Blocks until a change may have happened, Wake was called or timeout passed; true for a
    // change or a wake. One thread at a time.
    bool Wait(std::chrono::milliseconds timeout);
    // Ends a Wait of another thread at once (safe from any thread).
    void Wake();
    // Why the system's notification failed and the watch polls every 250 ms instead (the call and
    // the system's reason): returned by the first call after it happened, never again. Safe from
    // any thread.
    std::optional<std::string> TakeFailure();

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// Whether the named port exists now (Linux: the path, links followed; Windows: a device of that
// name, or a port the registry's port list names).
bool PortPresent(const std::string& port);

// The device a port name leads to, so that the names of one device are one port: Linux: the path
// with its links resolved (a by-id or by-path link and its node give the same; the name itself
// when it does not resolve); Windows: the name in capitals.
std::string PortDevice(const std::string& port);

// Whether this user may open the port for reading and writing as far as the system's rights tell
// (Linux: the device's owner, group and mode; false only for a refusal); Windows: always true.
bool PortPermitted(const std::string& port);

// The stable name of the adapter behind a port where the system gives one; else "". Linux: the
// /dev/serial/by-id entry that names the same device. Windows: the device's instance path.
std::string PortAdapterName(const std::string& port);

// The port's position on its USB hub where the system gives it ("Port_#0003.Hub_#0002" on
// Windows, from the device's LocationInformation); else "". Linux: "".
std::string PortHubPosition(const std::string& port);
