/* The floor for a no-op run: walk the tree with readdir and make one stat of
   each source (*.c) and one of its target (*.o beside it), nothing else.
   usage: stat_floor FOLDER; prints the number of sources and stale targets. */
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

static long sources, stale;

static int newer(const struct stat* a, const struct stat* b) {
    if (a->st_mtim.tv_sec != b->st_mtim.tv_sec)
        return a->st_mtim.tv_sec > b->st_mtim.tv_sec;
    return a->st_mtim.tv_nsec > b->st_mtim.tv_nsec;
}

static void walk(char* path, size_t length) {
    DIR* folder = opendir(path);
    if (!folder)
        return;
    struct dirent* entry;
    while ((entry = readdir(folder)) != NULL) {
        const char* name = entry->d_name;
        if (name[0] == '.')
            continue;
        size_t nameLength = strlen(name);
        if (length + nameLength + 2 >= 4096)
            continue;
        path[length] = '/';
        memcpy(path + length + 1, name, nameLength + 1);
        if (entry->d_type == DT_DIR) {
            walk(path, length + 1 + nameLength);
        } else if (nameLength > 2 && strcmp(name + nameLength - 2, ".c") == 0) {
            struct stat source, target;
            ++sources;
            if (stat(path, &source) != 0)
                continue;
            path[length + nameLength] = 'o';
            if (stat(path, &target) != 0 || newer(&source, &target))
                ++stale;
        }
        path[length] = '\0';
    }
    closedir(folder);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: stat_floor FOLDER\n");
        return 2;
    }
    char path[4096];
    snprintf(path, sizeof path, "%s", argv[1]);
    walk(path, strlen(path));
    printf("%ld sources, %ld stale\n", sources, stale);
    return 0;
}
