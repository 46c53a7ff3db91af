// Preloaded (LD_PRELOAD) into the tests of the ThreadSanitizer run only (make tsan); never part of
// the program. Qt 6.4 starts programs through glibc's clone with CLONE_VM | CLONE_VFORK: the child
// runs in the parent's memory, so ThreadSanitizer's bookkeeping of a fork, done in the child,
// marks the parent itself as forked, and the parent's next thread stops the process ("starting
// new threads after multi-threaded fork is not supported"). Here that kind of clone becomes a
// plain fork, which the sanitizer handles; the parent gets its pidfd from pidfd_open instead of
// CLONE_PIDFD. Every other clone (threads among them) goes on to the next definition.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <sched.h>
#include <stdarg.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#ifndef CLONE_PIDFD
#define CLONE_PIDFD 0x00001000
#endif

typedef int (*CloneFunction)(int (*)(void*), void*, int, void*, ...);

static int forkInstead(int (*child)(void*), int flags, void* argument, int* pidfd) {
    const pid_t pid = fork();
    if (pid == 0) _exit(child(argument));
    if (pid < 0) return -1;
    if (flags & CLONE_PIDFD) {
        const int fd = (int)syscall(SYS_pidfd_open, pid, 0);
        if (fd < 0) return -1;
        *pidfd = fd;  // like CLONE_PIDFD's, close-on-exec
    }
    return pid;
}

int clone(int (*child)(void*), void* stack, int flags, void* argument, ...) {
    va_list rest;
    va_start(rest, argument);
    int* parentTid = va_arg(rest, int*);
    void* tls = va_arg(rest, void*);
    int* childTid = va_arg(rest, int*);
    va_end(rest);
    const int vforkLike = CLONE_VM | CLONE_VFORK;
    if ((flags & vforkLike) == vforkLike && !(flags & CLONE_THREAD))
        return forkInstead(child, flags, argument, parentTid);
    static CloneFunction next;
    if (!next) next = (CloneFunction)dlsym(RTLD_NEXT, "clone");
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    return next(child, stack, flags, argument, parentTid, tls, childTid);
}
