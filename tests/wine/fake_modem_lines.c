/* Test fixture for Wine: plays the null-modem cable on a pseudo-terminal.
 * A pty has no modem lines, so TIOCMBIS/TIOCMBIC/TIOCMSET/TIOCMGET fail there with ENOTTY or
 * EINVAL, and Wine's EscapeCommFunction(SETDTR) with them. Preloaded into Wine, this ioctl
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

/* The real call's result, or success for a modem-line request that a terminal refused. */
static int fake_modem_lines(int fd, unsigned long request, void* arg, int result)
{
    if (result == 0 || (errno != ENOTTY && errno != EINVAL) || !arg || !isatty(fd))
        return result;
    switch (request) {
    case TIOCMBIS:
        modem_lines |= *(int*)arg;
        return 0;
    case TIOCMBIC:
        modem_lines &= ~*(int*)arg;
        return 0;
    case TIOCMSET:
        modem_lines = *(int*)arg;
        return 0;
    case TIOCMGET:
        *(int*)arg = modem_lines | TIOCM_CTS | TIOCM_DSR | TIOCM_CD;
        return 0;
    default:
        return result;
    }
}

typedef int (*ioctl_fn)(int, unsigned long, ...);

/* Calls the next definition of NAME (resolved once into *real) and fakes its modem lines. */
static int interpose(ioctl_fn* real, const char* name, int fd, unsigned long request, void* arg)
{
    if (!*real)
        *real = (ioctl_fn)dlsym(RTLD_NEXT, name);
    return fake_modem_lines(fd, request, arg, (*real)(fd, request, arg));
}

/* Defines the entry point NAME, ioctl's signature, over the next definition of NAME. */
#define INTERPOSE_IOCTL(NAME)                             \
    int NAME(int fd, unsigned long request, ...)          \
    {                                                     \
        static ioctl_fn real;                             \
        va_list ap;                                       \
        void* arg;                                        \
                                                          \
        va_start(ap, request);                            \
        arg = va_arg(ap, void*);                          \
        va_end(ap);                                       \
        return interpose(&real, #NAME, fd, request, arg); \
    }

INTERPOSE_IOCTL(ioctl)
#if defined(__i386__)
/* The 32-bit C library built with 64-bit time_t (as Debian's i386 Wine is) calls this one. */
INTERPOSE_IOCTL(__ioctl_time64)
#endif

/* Wine purges the transmit queue with tcflush(TCOFLUSH). A write returned long before, and on a
 * pty the "queue" is what the far end has not read yet: a cable would have carried it. Only the
 * receive side is flushed on a pty, as on Windows, where a completed write has left the queue. */
int tcflush(int fd, int queue)
{
    static int (*real_tcflush)(int, int);
    struct stat st;

    if (!real_tcflush)
        real_tcflush = (int (*)(int, int))dlsym(RTLD_NEXT, "tcflush");
    if (queue != TCIFLUSH && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) &&
        major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143) { /* a Unix98 pty slave */
        if (queue == TCOFLUSH)
            return 0;
        queue = TCIFLUSH;
    }
    return real_tcflush(fd, queue);
}
