/*
 * Keeps the claims as flock locks on files in a folder that must belong to the user. A lock sits
 * on the open file description: two opens of one file exclude each other even inside one process,
 * and closing the descriptor gives the lock up. The text is read and written through that same
 * descriptor, at offset 0.
 */
#include "uStationClaim.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string CannotUse(const fs::path& folder, const std::string& reason)
{
    return "cannot use the station claim folder '" + folder.string() + "': " + reason;
}

}  // namespace

// Stations exclude each other only when they arrive at the same folder, so a change to the order
// of these choices can part them. An empty variable counts as unset.
std::optional<fs::path> StationClaimFolder(std::string& why)
{
    fs::path folder;
    std::error_code ec;
    if (const char* dir = std::getenv("VEMTRA_CLAIM_DIR"); dir != nullptr && *dir != '\0')
        folder = dir;
    else if (const char* run = std::getenv("XDG_RUNTIME_DIR");
             run != nullptr && *run != '\0' && fs::is_directory(run, ec))
        folder = fs::path(run) / "vemtra-station";
    else
        folder = "/tmp/vemtra-station-" + std::to_string(geteuid());
    // EEXIST is the normal case after the first run and does not tell what stands there, so the
    // checks below run for old and new folders alike.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        why = CannotUse(folder, std::strerror(errno));
        return std::nullopt;
    }
    // Not followed if a link: in a folder that others may write to (/tmp), a link or a folder of
    // someone else's could be planted in its place to take or block the claims.
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0) {
        why = CannotUse(folder, std::strerror(errno));
        return std::nullopt;
    }
    if (!S_ISDIR(st.st_mode))
        why = CannotUse(folder, "it is not a directory");
    else if (st.st_uid != geteuid())
        why =
            CannotUse(folder, "it belongs to another user (uid " + std::to_string(st.st_uid) + ")");
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        // Mode 0775 is refused for its group write bit, 0020; 0755 passes.
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        why = CannotUse(folder, std::string("other users may write to it (mode ") + mode + ")");
    } else
        return folder;
    return std::nullopt;
}

TStationClaim::TLockFile::TLockFile(std::intptr_t handle, fs::path file)
    : FHandle(handle), FFile(std::move(file))
{
}

// Opened without O_TRUNC: the file may be another station's, whose text has to stay readable.
std::unique_ptr<TStationClaim::TLockFile> TStationClaim::TLockFile::Open(const fs::path& file,
                                                                         std::string& why)
{
    // Close-on-exec: the station's unit processes must not hold its claim.
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        why = "cannot open the station claim file '" + file.string() + "': " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<TLockFile>(new TLockFile(fd, file));
}

// Emptied while the lock is still held; after close, the next holder's text could be wiped. A
// refused station has no exclusive lock and so leaves the holder's text alone.
TStationClaim::TLockFile::~TLockFile()
{
    const int fd = static_cast<int>(FHandle);
    if (FbExclusive && ftruncate(fd, 0) != 0) {
        // Left as it is: a later holder replaces the text.
    }
    close(fd);
}

// On Busy, why is left as it was and the caller words the refusal.
TStationClaim::TLockFile::TLock TStationClaim::TLockFile::Lock(bool bExclusive, std::string& why)
{
    if (flock(static_cast<int>(FHandle), (bExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
        FbExclusive = bExclusive;
        return TLock::Taken;
    }
    if (errno == EWOULDBLOCK)
        return TLock::Busy;
    why = "cannot lock the station claim file '" + FFile.string() + "': " + std::strerror(errno);
    return TLock::Failed;
}

void TStationClaim::TLockFile::Write(const std::string& text)
{
    const int fd = static_cast<int>(FHandle);
    // Cut to nothing first, or a shorter text would end in the tail of a longer old one.
    if (ftruncate(fd, 0) != 0 || pwrite(fd, text.data(), text.size(), 0) < 0) {
        // Best effort (see the header): a refused station then names no process id.
    }
}

// flock is advisory, so this works while another station holds the file exclusively. Longer text
// is cut at 512 bytes.
std::string TStationClaim::TLockFile::Read() const
{
    char buffer[512];
    const ssize_t n = pread(static_cast<int>(FHandle), buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

unsigned long TStationClaim::TLockFile::ProcessId()
{
    return static_cast<unsigned long>(getpid());
}
