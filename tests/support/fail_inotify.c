/* Preloaded into the station by the tests of its watch: inotify fails as it does for a user whose
 * limits are reached. VEMTRA_FAIL_INOTIFY=init: inotify_init1 fails with EMFILE (the user's
 * instances); =watch: every inotify_add_watch fails with ENOSPC (the user's watches). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static int Failing(const char* what)
{
    const char* mode = getenv("VEMTRA_FAIL_INOTIFY");
    return mode != NULL && strcmp(mode, what) == 0;
}

int inotify_init1(int flags)
{
    if (Failing("init")) {
        errno = EMFILE;
        return -1;
    }
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "inotify_init1");
    return real(flags);
}

int inotify_add_watch(int fd, const char* path, uint32_t mask)
{
    if (Failing("watch")) {
        errno = ENOSPC;
        return -1;
    }
    int (*real)(int, const char*, uint32_t) =
        (int (*)(int, const char*, uint32_t))dlsym(RTLD_NEXT, "inotify_add_watch");
    return real(fd, path, mask);
}
