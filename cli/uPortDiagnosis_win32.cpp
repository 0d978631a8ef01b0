// Windows causes of a port failure: a port open in another program, a name that is no port.
#include "uPortDiagnosis.h"

#include "uRS232.h"
#include "uWinString.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>

namespace {

// The COM ports the system knows (its MS-DOS device names "COMn"), in number order.
std::vector<std::string> ComPortsPresent()
{
    std::vector<wchar_t> names(64 * 1024);
    const DWORD length = QueryDosDeviceW(nullptr, names.data(), static_cast<DWORD>(names.size()));
    std::vector<std::pair<unsigned long, std::string>> ports;
    for (DWORD at = 0; at < length && names[at] != L'\0';) {
        const std::wstring name(&names[at]);
        at += static_cast<DWORD>(name.size()) + 1;
        if (name.size() < 4 || _wcsnicmp(name.c_str(), L"COM", 3) != 0 ||
            !std::all_of(name.begin() + 3, name.end(), [](wchar_t c) { return std::iswdigit(c); }))
            continue;
        std::string port = "COM" + WideToUtf8(name.substr(3));
        ports.emplace_back(std::wcstoul(name.c_str() + 3, nullptr, 10), std::move(port));
    }
    std::sort(ports.begin(), ports.end());
    std::vector<std::string> list;
    for (auto& p : ports)
        list.push_back(std::move(p.second));
    return list;
}

}  // namespace

TPortDiagnosis DiagnosePort(const std::string& port, int error, const std::string& reason)
{
    TPortDiagnosis d;
    d.reason = reason;
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        d.cause = TPortCause::Busy;
        break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        d.cause = TPortCause::Missing;
        d.ports = ComPortsPresent();
        d.bPortsListed = true;
        break;
    default:
        break;
    }
    d.hint = PortHint(ComPortName(port), d);
    return d;
}
