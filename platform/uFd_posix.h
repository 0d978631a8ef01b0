// A POSIX file descriptor owned by one object and closed when it goes.
#pragma once

#include <unistd.h>

class TFd {
public:
    TFd() = default;
    explicit TFd(int fd) : FFd(fd) {}
    ~TFd() { Close(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }
    void Reset(int fd)
    {
        Close();
        FFd = fd;
    }
    void Close()
    {
        if (FFd >= 0)
            close(FFd);
        FFd = -1;
    }

private:
    int FFd = -1;
};
