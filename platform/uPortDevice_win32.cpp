// The device instance behind a COM port, found by the port name its driver keeps in the registry.
#include "uPortDevice_win32.h"

#include "uWinRegistry.h"

#include <vector>

namespace {

const std::wstring kEnum = L"SYSTEM\\CurrentControlSet\\Enum";

// Equal with ASCII letters compared without case (a port name is ASCII; towupper would follow the
// locale).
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

std::optional<std::wstring> PortDeviceKeyPath(const std::wstring& port)
{
    for (const std::wstring& enumerator : SubKeys(kEnum)) {
        const std::wstring enumPath = kEnum + L"\\" + enumerator;
        for (const std::wstring& device : SubKeys(enumPath)) {
            const std::wstring devicePath = enumPath + L"\\" + device;
            for (const std::wstring& instance : SubKeys(devicePath)) {
                const std::wstring path = devicePath + L"\\" + instance;
                const TRegKey parameters(HKEY_LOCAL_MACHINE, (path + L"\\Device Parameters").c_str(),
                                         KEY_QUERY_VALUE);
                const std::optional<std::wstring> name = parameters.ReadString(L"PortName");
                if (name && SameText(*name, port))
                    return path;
            }
        }
    }
    return std::nullopt;
}
