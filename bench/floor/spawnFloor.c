/* The floor for starting commands: posix_spawn and waitpid, nothing else.
   usage: spawn_floor COUNT PROGRAM ERRORFILE; prints the nanoseconds taken. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: spawn_floor COUNT PROGRAM ERRORFILE\n");
        return 2;
    }
    long count = atol(argv[1]);
    char* words[] = {argv[2], NULL};
    struct timespec begin, end;
    clock_gettime(CLOCK_MONOTONIC, &begin);
    for (long i = 0; i < count; ++i) {
        unlink(argv[3]); /* a new file each time, as a file command gets */
        int fd = open(argv[3], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fd, 2);
        pid_t pid;
        int status;
        if (fd < 0 || posix_spawnp(&pid, argv[2], &actions, NULL, words, environ) != 0)
            return 1;
        posix_spawn_file_actions_destroy(&actions);
        close(fd);
        waitpid(pid, &status, 0);
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    printf("%lld\n", (long long)(end.tv_sec - begin.tv_sec) * 1000000000LL + (end.tv_nsec - begin.tv_nsec));
    return 0;
}
