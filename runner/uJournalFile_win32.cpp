#include "uJournalFile.h"

#include <cerrno>

#include <windows.h>

namespace {

// A file handle closed when it goes.
class THandle {
public:
    explicit THandle(HANDLE h) : FHandle(h) {}
    ~THandle()
    {
        if (FHandle != INVALID_HANDLE_VALUE)
            CloseHandle(FHandle);
    }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    HANDLE Get() const { return FHandle; }

private:
    HANDLE FHandle;
};

int ErrnoOf(DWORD error)
{
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    default:
        return EIO;
    }
}

bool EndsInsideALine(HANDLE h)
{
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size) || size.QuadPart == 0)
        return false;
    OVERLAPPED at{};
    const LONGLONG last = size.QuadPart - 1;
    at.Offset = static_cast<DWORD>(last & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(last >> 32);
    char c = '\n';
    DWORD n = 0;
    return ReadFile(h, &c, 1, &n, &at) && n == 1 && c != '\n';
}

}  // namespace

int AppendJournalLine(const std::filesystem::path& file, const std::string& line)
{
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of the file, whoever
    // else appends to it.
    const THandle h(CreateFileW(file.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h.Get() == INVALID_HANDLE_VALUE)
        return ErrnoOf(GetLastError());
    // Other writers of the file take the same lock (a byte far beyond any log's end): the last
    // byte read is the one this record follows. Released when the handle is closed.
    OVERLAPPED lockAt{};
    lockAt.OffsetHigh = 0x7FFFFFFF;
    if (!LockFileEx(h.Get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lockAt))
        return ErrnoOf(GetLastError());
    const std::string text = EndsInsideALine(h.Get()) ? "\n" + line : line;
    DWORD written = 0;
    if (!WriteFile(h.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        return ErrnoOf(GetLastError());
    if (written != text.size())
        return ENOSPC;
    return FlushFileBuffers(h.Get()) ? 0 : ErrnoOf(GetLastError());
}
