/* The parallel floor for a no-op run: THREADS threads take folders from one
   shared queue, list each with getdents relative to its descriptor and make
   one fstatat of each source (*.c) and one of its target (*.o beside it)
   relative to the same descriptor, nothing else. Subfolders go back on the
   queue. usage: parallel_stat_floor FOLDER THREADS; prints the number of
   sources and stale targets. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

struct folder {
    struct folder* next;
    char path[];
};

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static struct folder* queue;
static int busy; /* threads working on a folder: the queue may still grow */
static long sources, stale;

static void push(const char* path) {
    size_t length = strlen(path);
    struct folder* entry = malloc(sizeof *entry + length + 1);
    memcpy(entry->path, path, length + 1);
    pthread_mutex_lock(&lock);
    entry->next = queue;
    queue = entry;
    pthread_cond_signal(&changed);
    pthread_mutex_unlock(&lock);
}

static int newer(const struct stat* a, const struct stat* b) {
    if (a->st_mtim.tv_sec != b->st_mtim.tv_sec)
        return a->st_mtim.tv_sec > b->st_mtim.tv_sec;
    return a->st_mtim.tv_nsec > b->st_mtim.tv_nsec;
}

static void examine(const char* path, long* foundSources, long* foundStale) {
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR* listing = fdopendir(fd);
    if (!listing) {
        close(fd);
        return;
    }
    char child[4096], target[256];
    struct dirent* entry;
    while ((entry = readdir(listing)) != NULL) {
        const char* name = entry->d_name;
        size_t nameLength = strlen(name);
        if (name[0] == '.' || nameLength >= sizeof target)
            continue;
        if (entry->d_type == DT_DIR) {
            snprintf(child, sizeof child, "%s/%s", path, name);
            push(child);
        } else if (nameLength > 2 && strcmp(name + nameLength - 2, ".c") == 0) {
            struct stat source, made;
            ++*foundSources;
            if (fstatat(fd, name, &source, 0) != 0)
                continue;
            memcpy(target, name, nameLength + 1);
            target[nameLength - 1] = 'o';
            if (fstatat(fd, target, &made, 0) != 0 || newer(&source, &made))
                ++*foundStale;
        }
    }
    closedir(listing);
}

static void* work(void* unused) {
    (void)unused;
    long foundSources = 0, foundStale = 0;
    pthread_mutex_lock(&lock);
    for (;;) {
        while (!queue && busy > 0)
            pthread_cond_wait(&changed, &lock);
        if (!queue)
            break;
        struct folder* taken = queue;
        queue = taken->next;
        ++busy;
        pthread_mutex_unlock(&lock);
        examine(taken->path, &foundSources, &foundStale);
        free(taken);
        pthread_mutex_lock(&lock);
        --busy;
        pthread_cond_broadcast(&changed);
    }
    sources += foundSources;
    stale += foundStale;
    pthread_mutex_unlock(&lock);
    return NULL;
}

int main(int argc, char** argv) {
    int threads = argc == 3 ? atoi(argv[2]) : 0;
    if (threads < 1 || threads > 256) {
        fprintf(stderr, "usage: parallel_stat_floor FOLDER THREADS\n");
        return 2;
    }
    push(argv[1]);
    pthread_t pool[256];
    for (int i = 0; i < threads; ++i)
        pthread_create(&pool[i], NULL, work, NULL);
    for (int i = 0; i < threads; ++i)
        pthread_join(pool[i], NULL);
    printf("%ld sources, %ld stale\n", sources, stale);
    return 0;
}
