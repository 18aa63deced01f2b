/* The command of the watch benchmark: appends the moment it started (CLOCK_REALTIME
 * nanoseconds) to STAMPS, then writes TARGET so that its source is fresh again.
 * usage: watch_stamp STAMPS TARGET */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (argc != 3) {
        fputs("usage: watch_stamp STAMPS TARGET\n", stderr);
        return 2;
    }
    char line[32];
    int length = snprintf(line, sizeof line, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    int stamps = open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (stamps < 0 || write(stamps, line, (size_t)length) != length) {
        perror(argv[1]);
        return 1;
    }
    close(stamps);
    int target = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (target < 0) {
        perror(argv[2]);
        return 1;
    }
    close(target);
    return 0;
}
