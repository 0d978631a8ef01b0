#include "uJournalFile.h"

#include "uFd_posix.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {


// Whether the file's last byte is something other than a line end.
bool EndsInsideALine(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size == 0)
        return false;
    char last = '\n';
    return pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n';
}

}  // namespace

int AppendJournalLine(const std::filesystem::path& file, const std::string& line)
{
    const TFd fd(open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (fd.Get() < 0)
        return errno;
    // Other writers of the file take the same lock: the last byte read is the one this record
    // follows (a reader may see a writer's new size before its bytes).
    while (flock(fd.Get(), LOCK_EX) != 0)
        if (errno != EINTR)
            return errno;
    const std::string text = EndsInsideALine(fd.Get()) ? "\n" + line : line;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd.Get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += static_cast<std::size_t>(n);
    }
    return fsync(fd.Get()) == 0 ? 0 : errno;
}
