// The port list from the registry's serialcomm key: virtual COM ports only.
#include "uPortList.h"
#include "uWinRegistry.h"
#include "uWinString.h"

#include <dbt.h>

namespace {

bool IsVcpDeviceName(const std::wstring& name)
{
    static const std::wstring prefix = L"\\device\\vcp";
    if (name.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        wchar_t c = name[i];
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

}  // namespace

void ListComPorts(std::vector<std::string>& Strings)
{
    const TRegKey key(HKEY_LOCAL_MACHINE, L"hardware\\devicemap\\serialcomm", KEY_QUERY_VALUE);
    std::vector<std::wstring> names = key.ValueNames();
    Strings.assign(names.size(), std::string());
    // From the end, so that a deletion leaves the indices still to be visited unchanged.
    for (std::size_t i = names.size(); i-- > 0;) {
        const std::optional<std::wstring> port =
            IsVcpDeviceName(names[i]) ? key.ReadString(names[i]) : std::nullopt;
        if (port)
            Strings[i] = WideToUtf8(*port);
        else   // not a VCP device, or its data is not a string
            Strings.erase(Strings.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

bool IsComPortChange(std::uintptr_t wParam, std::intptr_t lParam)
{
    if (wParam != DBT_DEVICEARRIVAL && wParam != DBT_DEVICEREMOVECOMPLETE)
        return false;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
    return header != nullptr && header->dbch_devicetype == DBT_DEVTYP_PORT;
}
