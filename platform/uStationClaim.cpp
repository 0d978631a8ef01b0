/*
 * Grants a station its ports by taking lock files and holding them for as long as the claim object
 * lives. Take locks all.lock first, then one file for each distinct device, and gives up at the
 * first refusal; whatever it had taken by then is released with the half-built claim. The locks
 * alone decide. The text in the files only serves to word a refusal, so missing text costs detail
 * in the message, not exclusion.
 */
#include "uStationClaim.h"

#include "uParseNumber.h"
#include "uPortWatch.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>

namespace fs = std::filesystem;

namespace {

constexpr const char* kAllFile = "all.lock";
constexpr const char* kPortPrefix = "port-";
constexpr const char* kSuffix = ".lock";
constexpr std::size_t kMaxKeyChars = 80;  // keeps the name well below any file system's limit

// A lock file's text: the holder's process id, then the port as it named it (a port's file).
struct THolder {
    std::optional<unsigned long> pid;
    std::string port;
};

// The text "4711\n/dev/ttyUSB0\n" gives pid 4711 and that port; "4711\n", as all.lock holds it,
// gives an empty port. Without a line break the whole text is tried as the pid.
THolder HolderOf(const std::string& text)
{
    THolder h;
    const std::size_t end = text.find('\n');
    h.pid = ParseBoundedInt<unsigned long>(text.substr(0, end), 1, 0xFFFFFFFFul);
    if (end != std::string::npos) {
        h.port = text.substr(end + 1);
        if (const std::size_t e = h.port.find('\n'); e != std::string::npos)
            h.port.erase(e);
    }
    return h;
}

std::string AnotherStation(const THolder& h)
{
    return h.pid ? "another station (pid " + std::to_string(*h.pid) + ")" : "another station";
}

// Why a station of every port is refused while all.lock is held: by one of its kind (exclusive,
// its pid in the file), or by stations of named ports (shared), whose port files say which.
std::string EveryPortRefusal(const fs::path& folder, TStationClaim::TLockFile& all)
{
    // The caller's exclusive request has just been refused, so a shared one tells the kinds of
    // holder apart: it is granted beside other shared locks but not beside an exclusive one.
    std::string ignored;
    if (all.Lock(false, ignored) != TStationClaim::TLockFile::TLock::Taken)
        return AnotherStation(HolderOf(all.Read())) + " serves every port that appears";
    std::vector<std::string> named;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(kPortPrefix, 0) != 0)
            continue;
        const std::unique_ptr<TStationClaim::TLockFile> file =
            TStationClaim::TLockFile::Open(e.path(), ignored);
        // A file left over from an ended station is not Busy: it is locked here and let go again
        // with file. The shared probe also leaves the text alone, since the destructor empties a
        // file only after an exclusive lock.
        if (file && file->Lock(false, ignored) == TStationClaim::TLockFile::TLock::Busy)
            if (const THolder h = HolderOf(file->Read()); !h.port.empty())
                named.push_back(h.port);
    }
    std::sort(named.begin(), named.end());
    std::string list;
    for (const std::string& port : named)
        list += (list.empty() ? " (" : ", ") + port;
    return "another station serves named ports" + (list.empty() ? "" : list + ")");
}

}  // namespace

TStationClaim::TStationClaim() = default;
TStationClaim::~TStationClaim()
{
    // Ports first, all.lock last: the reverse of the order taken.
    while (!FFiles.empty())
        FFiles.pop_back();
}

// Stations must agree on this name, or two of them could lock different files for one device.
// "/dev/ttyUSB0" gives "port-_dev_ttyUSB0-", eight hex digits and ".lock". "/dev/a_b" and
// "/dev/a/b" look alike once replaced; the hash tells them apart.
std::string PortClaimFileName(const std::string& device)
{
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (const unsigned char c : device)
        hash = (hash ^ c) * 16777619u;
    std::string name = kPortPrefix;
    // The end of a long key is kept, not its start: of 100 characters, the first 20 are dropped.
    for (const char c :
         device.substr(device.size() > kMaxKeyChars ? device.size() - kMaxKeyChars : 0)) {
        const bool bKeep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        name += bKeep ? c : '_';
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "-%08x", static_cast<unsigned>(hash));
    return name + hex + kSuffix;
}

std::unique_ptr<TStationClaim> TStationClaim::Take(const std::vector<std::string>& ports,
                                                   std::string& why)
{
    using TLock = TLockFile::TLock;
    const std::optional<fs::path> folder = StationClaimFolder(why);
    if (!folder)
        return nullptr;
    std::unique_ptr<TStationClaim> claim(new TStationClaim);
    std::unique_ptr<TLockFile> all = TLockFile::Open(*folder / kAllFile, why);
    if (!all)
        return nullptr;
    const std::string pid = std::to_string(TLockFile::ProcessId());
    const TLock lock = all->Lock(ports.empty(), why);
    if (lock == TLock::Failed)
        return nullptr;
    if (lock == TLock::Busy) {
        why = ports.empty()
                  ? EveryPortRefusal(*folder, *all)
                  : AnotherStation(HolderOf(all->Read())) + " serves every port that appears";
        return nullptr;
    }
    // Shared holders write nothing here: several may hold all.lock at once, and one pid could not
    // stand for them.
    if (ports.empty())
        all->Write(pid + "\n");
    claim->FFiles.push_back(std::move(all));

    // Two names of one device (a by-id link and its node) are one port: locked once.
    std::set<std::string> devices;
    for (const std::string& port : ports) {
        const std::string device = PortDevice(port);
        // A second open of the same file would be Busy against this station's own lock, and the
        // station would refuse itself.
        if (!devices.insert(device).second)
            continue;
        std::unique_ptr<TLockFile> file = TLockFile::Open(*folder / PortClaimFileName(device), why);
        if (!file)
            return nullptr;
        switch (file->Lock(true, why)) {
        case TLock::Failed:
            return nullptr;
        case TLock::Busy:
            why = AnotherStation(HolderOf(file->Read())) + " serves " + port;
            return nullptr;
        case TLock::Taken:
            break;
        }
        file->Write(pid + "\n" + port + "\n");
        claim->FFiles.push_back(std::move(file));
    }
    return claim;
}
