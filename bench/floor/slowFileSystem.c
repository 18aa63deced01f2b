/* A slow file system for the walk benchmark, put in front of the C library
   with LD_PRELOAD: each stat, statx and getdents64 call takes
   QUORBA_SLOW_MICROSECONDS longer (default 200), as on a network share.
   The wait is a sleep, so several threads wait side by side as they would
   for a remote server. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

static long delay(void) {
    static long microseconds = -1;
    if (microseconds < 0) {
        const char* given = getenv("QUORBA_SLOW_MICROSECONDS");
        microseconds = given ? atol(given) : 200;
    }
    return microseconds;
}

static void slowDown(void) {
    struct timespec pause = {0, delay() * 1000};
    nanosleep(&pause, NULL);
}

#define FORWARD(type, name, params, args)                                      \
    type name params {                                                         \
        static type(*real) params;                                             \
        if (!real) {                                                           \
            void* found = dlsym(RTLD_NEXT, #name);                             \
            memcpy(&real, &found, sizeof real);                                \
        }                                                                      \
        slowDown();                                                                \
        return real args;                                                      \
    }

FORWARD(int, fstatat, (int fd, const char* path, struct stat* buf, int flags), (fd, path, buf, flags))
FORWARD(int, fstatat64, (int fd, const char* path, struct stat64* buf, int flags), (fd, path, buf, flags))
FORWARD(int, stat, (const char* path, struct stat* buf), (path, buf))
FORWARD(int, stat64, (const char* path, struct stat64* buf), (path, buf))
FORWARD(int, lstat, (const char* path, struct stat* buf), (path, buf))
FORWARD(int, statx, (int fd, const char* path, int flags, unsigned int mask, struct statx* buf),
        (fd, path, flags, mask, buf))
FORWARD(ssize_t, getdents64, (int fd, void* buf, size_t count), (fd, buf, count))
