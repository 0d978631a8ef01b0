#include <windows.h>

#include "uStationClaim.h"
#include "uSystemInfo.h"
#include "uWinString.h"

#include <cstdlib>

namespace fs = std::filesystem;

namespace {

// The byte locked: far past the text, so that a refused station can read the holder's process id
// (a Windows lock also stops reads and writes of the range it covers).
constexpr DWORD kLockOffsetHigh = 1;  // 4 GiB

std::string Utf8Path(const fs::path& p)
{
    const std::u8string u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

HANDLE HandleOf(std::intptr_t h)
{
    return reinterpret_cast<HANDLE>(h);
}

}  // namespace

std::optional<fs::path> StationClaimFolder(std::string& why)
{
    fs::path folder;
    if (const wchar_t* dir = _wgetenv(L"VEMTRA_CLAIM_DIR"); dir != nullptr && *dir != L'\0')
        folder = dir;
    else {
        const fs::path data = UserDataFolder();
        if (data.empty()) {
            why = "cannot find the folder of the station claims: LOCALAPPDATA is not set";
            return std::nullopt;
        }
        folder = data / L"vemtra-station-claims";
    }
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        why = "cannot use the station claim folder '" + Utf8Path(folder) +
              "': " + SystemErrorText(GetLastError());
        return std::nullopt;
    }
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        why = "cannot use the station claim folder '" + Utf8Path(folder) + "': it is not a folder";
        return std::nullopt;
    }
    return folder;
}

TStationClaim::TLockFile::TLockFile(std::intptr_t handle, fs::path file)
    : FHandle(handle), FFile(std::move(file))
{
}

std::unique_ptr<TStationClaim::TLockFile> TStationClaim::TLockFile::Open(const fs::path& file,
                                                                         std::string& why)
{
    // No security attributes: the handle is not inherited by the station's unit processes.
    const HANDLE h = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        why = "cannot open the station claim file '" + Utf8Path(file) +
              "': " + SystemErrorText(GetLastError());
        return nullptr;
    }
    return std::unique_ptr<TLockFile>(new TLockFile(reinterpret_cast<std::intptr_t>(h), file));
}

TStationClaim::TLockFile::~TLockFile()
{
    const HANDLE h = HandleOf(FHandle);
    if (FbExclusive) {
        LARGE_INTEGER zero{};
        if (SetFilePointerEx(h, zero, nullptr, FILE_BEGIN))
            SetEndOfFile(h);  // failing, the text stays until a later holder replaces it
    }
    CloseHandle(h);
}

TStationClaim::TLockFile::TLock TStationClaim::TLockFile::Lock(bool bExclusive, std::string& why)
{
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (bExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(HandleOf(FHandle), flags, 0, 1, 0, &at)) {
        FbExclusive = bExclusive;
        return TLock::Taken;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION)
        return TLock::Busy;
    why = "cannot lock the station claim file '" + Utf8Path(FFile) + "': " + SystemErrorText(error);
    return TLock::Failed;
}

void TStationClaim::TLockFile::Write(const std::string& text)
{
    // Best effort (see the header): a refused station then names no process id.
    const HANDLE h = HandleOf(FHandle);
    LARGE_INTEGER zero{};
    DWORD written = 0;
    if (SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) && SetEndOfFile(h))
        WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string TStationClaim::TLockFile::Read() const
{
    char buffer[512];
    OVERLAPPED at{};  // from the start, whatever the handle's position
    DWORD n = 0;
    if (!ReadFile(HandleOf(FHandle), buffer, sizeof buffer, &n, &at))
        return {};
    return std::string(buffer, n);
}

unsigned long TStationClaim::TLockFile::ProcessId()
{
    return GetCurrentProcessId();
}
