// The adapter's latency timer from the device parameters its driver keeps in the registry.
#include "uAdapterLatency.h"
#include "uPortDevice_win32.h"
#include "uWinRegistry.h"
#include "uWinString.h"

std::optional<int> AdapterLatencyTimerMs(const std::string& port)
{
    const std::optional<std::wstring> device = PortDeviceKeyPath(Utf8ToWide(port));
    if (!device)
        return std::nullopt;
    const TRegKey parameters(HKEY_LOCAL_MACHINE, (*device + L"\\Device Parameters").c_str(),
                             KEY_QUERY_VALUE);
    if (const std::optional<DWORD> ms = parameters.ReadDword(L"LatencyTimer"))
        return static_cast<int>(*ms);
    return std::nullopt;  // the port's device, but not such an adapter
}
