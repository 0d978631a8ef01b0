/* Test fixture for Wine: plays the null-modem cable on a pseudo-terminal.
 * A pty has no modem lines, so TIOCMBIS/TIOCMBIC/TIOCMSET/TIOCMGET fail there with ENOTTY or
 * EINVAL, and Wine's EscapeCommFunction(SETDTR) with them. Preloaded into wine64, this ioctl
 * lets those four succeed on a terminal when the real call refuses them, keeping the line
 * state here; every other call and every other failure (EIO of a device that has gone
 * included) passes through unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

static int modem_lines = TIOCM_DTR | TIOCM_RTS;

int ioctl(int fd, unsigned long request, ...)
{
    static int (*real_ioctl)(int, unsigned long, ...);
    va_list ap;
    void *arg;
    int result;

    va_start(ap, request);
    arg = va_arg(ap, void *);
    va_end(ap);
    if (!real_ioctl)
        real_ioctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    result = real_ioctl(fd, request, arg);
    if (result == 0 || (errno != ENOTTY && errno != EINVAL) || !arg || !isatty(fd))
        return result;
    switch (request) {
    case TIOCMBIS: modem_lines |= *(int *)arg; return 0;
    case TIOCMBIC: modem_lines &= ~*(int *)arg; return 0;
    case TIOCMSET: modem_lines = *(int *)arg; return 0;
    case TIOCMGET: *(int *)arg = modem_lines | TIOCM_CTS | TIOCM_DSR | TIOCM_CD; return 0;
    default: return result;
    }
}

/* Wine purges the transmit queue with tcflush(TCOFLUSH). A write returned long before, and on a
 * pty the "queue" is what the far end has not read yet: a cable would have carried it. Only the
 * receive side is flushed on a pty, as on Windows, where a completed write has left the queue. */
int tcflush(int fd, int queue)
{
    static int (*real_tcflush)(int, int);
    struct stat st;

    if (!real_tcflush)
        real_tcflush = (int (*)(int, int))dlsym(RTLD_NEXT, "tcflush");
    if (queue != TCIFLUSH && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 &&
        major(st.st_rdev) <= 143) {  /* a Unix98 pty slave */
        if (queue == TCOFLUSH)
            return 0;
        queue = TCIFLUSH;
    }
    return real_tcflush(fd, queue);
}
