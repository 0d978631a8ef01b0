// The port list on Linux: USB serial devices, stable by-id names first.
#include "uPortList_posix.h"
#include "uParseNumber.h"
#include "uPortList.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Sort key of "ttyUSB12": the number after the prefix, so ttyUSB2 comes before ttyUSB10.
struct TTtyName {
    unsigned long number;
    std::string name;
    bool operator<(const TTtyName& o) const
    {
        // Names with equal numbers, such as ttyUSB1 and ttyUSB01, fall back to text order.
        return number != o.number ? number < o.number : name < o.name;
    }
};

std::vector<fs::path> TtyDevices(const fs::path& devDir, const std::string& prefix)
{
    std::vector<TTtyName> found;
    // With an error code, a folder that cannot be opened yields no entries instead of throwing.
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(devDir, ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // The whole suffix must be a number, so "ttyUSB1a" is skipped; the upper bound fits a
        // 32-bit unsigned long.
        const std::optional<unsigned long> number = ParseBoundedInt<unsigned long>(
            std::string_view(name).substr(prefix.size()), 0, 999999999);
        if (!number)
            continue;
        found.push_back({*number, name});
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> paths;
    for (const TTtyName& t : found)
        paths.push_back(devDir / t.name);
    return paths;
}

// Follows links to the real device; a path that does not resolve, such as a dangling link, stands
// for itself.
fs::path Resolved(const fs::path& p)
{
    std::error_code ec;
    fs::path r = fs::canonical(p, ec);
    return ec ? p : r;
}

}  // namespace

void ListComPortsIn(const fs::path& devDir, std::vector<std::string>& Strings)
{
    Strings.clear();
    std::set<fs::path> named;  // devices that a by-id entry already names

    std::vector<fs::path> byId;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(devDir / "serial" / "by-id", ec))
        byId.push_back(e.path());
    std::sort(byId.begin(), byId.end());
    for (const fs::path& p : byId) {
        Strings.push_back(p.string());
        // Stored resolved, so that a by-id link to ttyUSB0 and the node itself compare equal and
        // the loop below leaves the node out.
        named.insert(Resolved(p));
    }
    // The ttyUSB devices come before the ttyACM ones, whatever their numbers: ttyUSB10 precedes
    // ttyACM0.
    for (const char* prefix : {"ttyUSB", "ttyACM"})
        for (const fs::path& p : TtyDevices(devDir, prefix))
            if (!named.count(Resolved(p)))
                Strings.push_back(p.string());
}

fs::path DeviceFolder()
{
    const char* dir = std::getenv("VEMTRA_DEV_DIR");
    return dir != nullptr && *dir != '\0' ? fs::path(dir) : fs::path("/dev");
}

void ListComPorts(std::vector<std::string>& Strings)
{
    ListComPortsIn(DeviceFolder(), Strings);
}
