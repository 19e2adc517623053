/* A file system without an exclusive rename or hard links, as some network
   and FAT mounts are: both calls fail as such a mount answers them. */
#define _GNU_SOURCE
#include <errno.h>

int renameat2(int from, const char* fromName, int to, const char* toName, unsigned int flags) {
    (void)from, (void)fromName, (void)to, (void)toName, (void)flags;
    errno = EINVAL;
    return -1;
}

int linkat(int from, const char* fromName, int to, const char* toName, int flags) {
    (void)from, (void)fromName, (void)to, (void)toName, (void)flags;
    errno = EINVAL;
    return -1;
}
