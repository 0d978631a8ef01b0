/* Test fixture: a USB serial adapter's driver settings on a pseudo-terminal. Linked into a test
 * program, this ioctl answers TIOCGSERIAL and TIOCSSERIAL on a terminal that refuses them (a pty),
 * while VEMTRA_FAKE_SERIAL_DIR names a folder:
 *   DIR/calls        one line per call: "get FLAGS" or "set FLAGS" (hexadecimal)
 *   DIR/low-latency  exists while the flags hold ASYNC_LOW_LATENCY: the simulator's
 *                    --adapter-low-latency reads it, as the adapter would see its timer lowered.
 * The flags start as ASYNC_SKIP_TEST, a bit the program must leave alone. Without the variable
 * every call passes through, and the pty refuses as it does. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <linux/serial.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

static int serial_flags = ASYNC_SKIP_TEST;

static void record(const char* dir, const char* call, int flags)
{
    char path[4096];
    FILE* f;

    snprintf(path, sizeof path, "%s/calls", dir);
    f = fopen(path, "a");
    if (f) {
        fprintf(f, "%s 0x%x\n", call, flags);
        fclose(f);
    }
    snprintf(path, sizeof path, "%s/low-latency", dir);
    if (flags & ASYNC_LOW_LATENCY) {
        f = fopen(path, "w");
        if (f)
            fclose(f);
    } else {
        unlink(path);
    }
}

static int fake_serial(int fd, unsigned long request, void* arg, int result)
{
    const char* dir = getenv("VEMTRA_FAKE_SERIAL_DIR");
    struct serial_struct* serial = arg;

    if (result == 0 || errno != ENOTTY || !dir || !arg || !isatty(fd))
        return result;
    switch (request) {
    case TIOCGSERIAL:
        memset(serial, 0, sizeof *serial);
        serial->type = PORT_16550A;
        serial->flags = serial_flags;
        record(dir, "get", serial_flags);
        return 0;
    case TIOCSSERIAL:
        serial_flags = serial->flags;
        record(dir, "set", serial_flags);
        return 0;
    default:
        return result;
    }
}

int ioctl(int fd, unsigned long request, ...)
{
    static int (*real)(int, unsigned long, ...);
    va_list ap;
    void* arg;

    va_start(ap, request);
    arg = va_arg(ap, void*);
    va_end(ap);
    if (!real)
        real = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    return fake_serial(fd, request, arg, real(fd, request, arg));
}
