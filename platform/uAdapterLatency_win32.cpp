// The adapter's latency timer from the device parameters its driver keeps in the registry.
#include "uAdapterLatency.h"
#include "uWinRegistry.h"
#include "uWinString.h"

namespace {

const std::wstring kEnum = L"SYSTEM\\CurrentControlSet\\Enum";

bool SameText(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const wchar_t x = a[i] >= L'a' && a[i] <= L'z' ? static_cast<wchar_t>(a[i] - 32) : a[i];
        const wchar_t y = b[i] >= L'a' && b[i] <= L'z' ? static_cast<wchar_t>(b[i] - 32) : b[i];
        if (x != y)
            return false;
    }
    return true;
}

std::vector<std::wstring> SubKeys(const std::wstring& path)
{
    return TRegKey(HKEY_LOCAL_MACHINE, path.c_str(), KEY_ENUMERATE_SUB_KEYS).SubKeyNames();
}

}  // namespace

std::optional<int> AdapterLatencyTimerMs(const std::string& port)
{
    const std::wstring wanted = Utf8ToWide(port);
    for (const std::wstring& enumerator : SubKeys(kEnum)) {
        const std::wstring enumPath = kEnum + L"\\" + enumerator;
        for (const std::wstring& device : SubKeys(enumPath)) {
            const std::wstring devicePath = enumPath + L"\\" + device;
            for (const std::wstring& instance : SubKeys(devicePath)) {
                const std::wstring path = devicePath + L"\\" + instance + L"\\Device Parameters";
                const TRegKey parameters(HKEY_LOCAL_MACHINE, path.c_str(), KEY_QUERY_VALUE);
                const std::optional<std::wstring> name = parameters.ReadString(L"PortName");
                if (!name || !SameText(*name, wanted))
                    continue;
                if (const std::optional<DWORD> ms = parameters.ReadDword(L"LatencyTimer"))
                    return static_cast<int>(*ms);
                return std::nullopt;  // the port's device, but not such an adapter
            }
        }
    }
    return std::nullopt;
}
