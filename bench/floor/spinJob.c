/* A CPU-bound job for the parallel run benchmark: spins for the given
   milliseconds of its own processor time, then writes its target.
   usage: spin_job MILLISECONDS TARGET */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double cpuSeconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: spin_job MILLISECONDS TARGET\n");
        return 2;
    }
    const double until = cpuSeconds() + atof(argv[1]) / 1000.0;
    volatile unsigned long sink = 0;
    while (cpuSeconds() < until) {
        for (int i = 0; i < 10000; ++i)
            sink += (unsigned long)i * 2654435761u;
    }
    FILE* target = fopen(argv[2], "w");
    if (!target) {
        perror(argv[2]);
        return 1;
    }
    fprintf(target, "%lu\n", sink);
    return fclose(target) == 0 ? 0 : 1;
}
