// Port changes on Windows: the registry's port list signals a change; polled every 250 ms for
// ports it does not list.
#include <windows.h>

#include "uPortDevice_win32.h"
#include "uPortWatch.h"
#include "uWinRegistry.h"
#include "uWinString.h"

#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cwctype>
#include <mutex>

namespace {

constexpr DWORD kPollMs = 250;

// An event handle, closed by its owner.
class TEvent {
public:
    TEvent() : FhEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~TEvent()
    {
        if (FhEvent)
            CloseHandle(FhEvent);
    }
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;
    HANDLE Get() const { return FhEvent; }

private:
    HANDLE FhEvent;
};

// "COM3" of "\\.\COM3", "com3:" and "COM3".
std::wstring DeviceName(const std::string& port)
{
    std::wstring name = Utf8ToWide(port);
    for (const wchar_t* prefix : {L"\\\\.\\", L"\\\\?\\"})
        if (name.rfind(prefix, 0) == 0)
            name.erase(0, 4);
    while (!name.empty() && name.back() == L':')
        name.pop_back();
    return name;
}

std::wstring Upper(std::wstring s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return std::towupper(c); });
    return s;
}

// Whether the registry's port list names the port: a driver adds its port there on arrival and
// removes it on removal, also where no device name is made for it (under Wine, a port mapped after
// the prefix started).
bool ListedAsPort(const std::wstring& name)
{
    const TRegKey key(HKEY_LOCAL_MACHINE, L"hardware\\devicemap\\serialcomm", KEY_QUERY_VALUE);
    const std::wstring wanted = Upper(name);
    for (const std::wstring& value : key.ValueNames()) {
        const std::optional<std::wstring> port = key.ReadString(value);
        if (port && Upper(*port) == wanted)
            return true;
    }
    return false;
}

}  // namespace

struct TPortWatch::TImpl {
    TRegKey key{HKEY_LOCAL_MACHINE, L"hardware\\devicemap\\serialcomm", KEY_NOTIFY};
    TEvent changed;
    TEvent wake;
    std::mutex mutex;            // guards the two below
    std::string failure;         // why the wait failed: it sleeps between polls instead
    bool failureTaken = false;  // TakeFailure has returned it

    void Arm()
    {
        if (key.IsOpen())
            RegNotifyChangeKeyValue(key.Get(), FALSE, REG_NOTIFY_CHANGE_LAST_SET, changed.Get(),
                                    TRUE);
    }
};

TPortWatch::TPortWatch(const std::vector<std::string>&) : FImpl(std::make_unique<TImpl>())
{
    FImpl->Arm();
}

TPortWatch::~TPortWatch() = default;

bool TPortWatch::Wait(std::chrono::milliseconds timeout)
{
    const HANDLE handles[2] = {FImpl->changed.Get(), FImpl->wake.Get()};
    const DWORD ms = static_cast<DWORD>(std::min<long long>(timeout.count(), kPollMs));
    const DWORD r = WaitForMultipleObjects(2, handles, FALSE, ms);
    if (r == WAIT_FAILED) {  // no events (out of handles): poll all the same
        const std::string reason = "WaitForMultipleObjects: " + SystemErrorText(GetLastError());
        {
            const std::lock_guard<std::mutex> lock(FImpl->mutex);
            if (FImpl->failure.empty())
                FImpl->failure = reason;
        }
        Sleep(ms);
    }
    if (r == WAIT_OBJECT_0)
        FImpl->Arm();  // the notification is one-shot
    // A poll that ends the wait of the caller's timeout is no change; a shorter one may be.
    return r == WAIT_OBJECT_0 || r == WAIT_OBJECT_0 + 1 || ms < timeout.count();
}

void TPortWatch::Wake()
{
    SetEvent(FImpl->wake.Get());
}

std::optional<std::string> TPortWatch::TakeFailure()
{
    const std::lock_guard<std::mutex> lock(FImpl->mutex);
    if (FImpl->failure.empty() || FImpl->failureTaken)
        return std::nullopt;
    FImpl->failureTaken = true;
    return FImpl->failure;
}

bool PortPresent(const std::string& port)
{
    const std::wstring name = DeviceName(port);
    wchar_t target[1024];
    return QueryDosDeviceW(name.c_str(), target, 1024) != 0 || ListedAsPort(name);
}

std::string PortAdapterName(const std::string& port)
{
    const std::wstring wanted = Upper(DeviceName(port));
    const HDEVINFO set =
        SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return {};
    std::string found;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD i = 0; found.empty() && SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        const HKEY hKey =
            SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (hKey == INVALID_HANDLE_VALUE)
            continue;
        wchar_t name[256] = {};
        DWORD size = sizeof name - sizeof(wchar_t), type = 0;
        const bool bSame =
            RegQueryValueExW(hKey, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name),
                             &size) == ERROR_SUCCESS &&
            type == REG_SZ && Upper(name) == wanted;
        RegCloseKey(hKey);
        wchar_t id[512];
        if (bSame && SetupDiGetDeviceInstanceIdW(set, &info, id, 512, nullptr))
            found = WideToUtf8(id);
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

std::string PortDevice(const std::string& port)
{
    return WideToUtf8(Upper(DeviceName(port)));
}

bool PortPermitted(const std::string&)
{
    return true;  // a COM port has no rights of its own: a second program is the only refusal
}

std::string PortHubPosition(const std::string& port)
{
    const std::optional<std::wstring> device = PortDeviceKeyPath(DeviceName(port));
    if (!device)
        return {};
    const TRegKey key(HKEY_LOCAL_MACHINE, device->c_str(), KEY_QUERY_VALUE);
    DWORD type = 0;
    if (!key.IsOpen() ||
        RegQueryValueExW(key.Get(), L"LocationInformation", nullptr, &type, nullptr, nullptr) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return WideToUtf8(key.ReadString(L"LocationInformation").value_or(L""));
}
