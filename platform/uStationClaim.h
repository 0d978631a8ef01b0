// A station's claim on the ports it serves, so that a second station of the same user for any of
// them is refused at arming. Lock files in a folder of the user's own, locked without waiting; the
// system releases a lock when its process ends, however it ends. One backend per OS.
//
// A station serving every port that appears locks "all.lock" exclusively; a station of named ports
// locks it shared, and each port's file (named after its device, PortDevice) exclusively. The
// holder of an exclusive lock writes its process id (and the port as it named it) into the file, so
// that a refused station can say who holds it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TStationClaim {
public:
    // Claims the ports (empty: every port that appears). nullptr, with why, when another station
    // holds any of them or the folder cannot be used.
    static std::unique_ptr<TStationClaim> Take(const std::vector<std::string>& ports,
                                               std::string& why);
    ~TStationClaim();
    TStationClaim(const TStationClaim&) = delete;
    TStationClaim& operator=(const TStationClaim&) = delete;

    class TLockFile;

private:
    TStationClaim();
    std::vector<std::unique_ptr<TLockFile>> FFiles;
};

// One lock file, open (the OS backend): a file descriptor or a non-inheritable HANDLE, closed when
// it goes, which releases its lock.
class TStationClaim::TLockFile {
public:
    enum class TLock { Taken, Busy, Failed };

    // The file, created when missing; nullptr, with why, when it cannot be opened.
    static std::unique_ptr<TLockFile> Open(const std::filesystem::path& file, std::string& why);
    // An exclusive holder empties the file before it lets go, so that no stale process id stays.
    ~TLockFile();
    TLockFile(const TLockFile&) = delete;
    TLockFile& operator=(const TLockFile&) = delete;

    // Locks without waiting: Busy when another open of the file holds a lock that excludes this
    // one; Failed, with why, for any other error.
    TLock Lock(bool bExclusive, std::string& why);
    // Replaces the file's text (best effort: the lock is the claim, the text only names its
    // holder).
    void Write(const std::string& text);
    // The file's text, up to a few hundred bytes ("" when it cannot be read).
    std::string Read() const;

    static unsigned long ProcessId();

private:
    TLockFile(std::intptr_t handle, std::filesystem::path file);
    std::intptr_t FHandle;
    std::filesystem::path FFile;
    bool FbExclusive = false;
};

// The folder of the claims, created when missing: VEMTRA_CLAIM_DIR when set (tests), else Linux:
// $XDG_RUNTIME_DIR/vemtra-station when that is a directory, else /tmp/vemtra-station-<uid>,
// refused unless it is a directory of this user that no one else may write to; Windows:
// vemtra-station-claims in the user's local application data folder. nullopt, with why, when it
// cannot be used.
std::optional<std::filesystem::path> StationClaimFolder(std::string& why);

// The name of a port's lock file from its device key: letters, digits, '.', '-' and '_' kept,
// anything else '_', and a hash of the whole key so that keys that differ stay apart.
std::string PortClaimFileName(const std::string& device);
