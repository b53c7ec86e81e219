// callshim.c: a test-only preload library (LD_PRELOAD) for the qvt program.
//
//   fsync, fdatasync, rename, renameat, renameat2   recorded, may send a signal
//   open, open64                                    may send a signal, may fail
//   fopen, fopen64, read                            may fail
//
// Method: each wrapper looks its real function up once (dlsym RTLD_NEXT) and
// calls it, after doing what the environment asks:
//   QVT_SHIM_LOG=FILE                one line per recorded call is appended to FILE:
//                                    "fsync PATH", "rename FROM TO" (a descriptor's
//                                    path read from /proc/self/fd)
//   QVT_SHIM_SIGNAL=SIG:CALL:TEXT    signal SIG goes to the calling thread (tgkill)
//                                    once, at the first CALL whose path holds TEXT,
//                                    before the call is made
//   QVT_SHIM_FAIL=ERRNO:CALL:TEXT:N  every CALL whose path holds TEXT, after the
//                                    first N of them, fails with ERRNO
// CALL is one of fsync, rename, open, fopen, read (open64 counts as open,
// fopen64 as fopen, fdatasync as fsync, renameat and renameat2 as rename).
#define _GNU_SOURCE
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

struct rule {
    int number; // the signal or the errno; -1: no rule
    char call[16];
    char text[PATH_MAX];
    long passes;
    long seen;
    int done;
};

static struct rule signalRule = {-1, "", "", 0, 0, 0};
static struct rule failRule = {-1, "", "", 0, 0, 0};
static const char* logFile;

static void parseRule(struct rule* r, const char* value, int withPasses) {
    if (value == NULL)
        return;
    const char* a = strchr(value, ':');
    const char* b = a ? strchr(a + 1, ':') : NULL;
    if (a == NULL || b == NULL || (size_t)(b - a - 1) >= sizeof r->call)
        return;
    const char* c = withPasses ? strrchr(b + 1, ':') : NULL;
    const size_t n = c ? (size_t)(c - b - 1) : strlen(b + 1);
    if (n >= sizeof r->text)
        return;
    memcpy(r->call, a + 1, (size_t)(b - a - 1));
    memcpy(r->text, b + 1, n);
    r->passes = c ? atol(c + 1) : 0;
    r->number = atoi(value);
}

// Read once, before the program's main runs and starts threads.
__attribute__((constructor)) static void readEnvironment(void) {
    logFile = getenv("QVT_SHIM_LOG");
    parseRule(&signalRule, getenv("QVT_SHIM_SIGNAL"), 0);
    parseRule(&failRule, getenv("QVT_SHIM_FAIL"), 1);
}

static int matches(const struct rule* r, const char* call, const char* path) {
    return r->number >= 0 && strcmp(r->call, call) == 0 && path != NULL &&
           strstr(path, r->text) != NULL;
}

static void maybeSignal(const char* call, const char* path) {
    if (!matches(&signalRule, call, path) ||
        __atomic_exchange_n(&signalRule.done, 1, __ATOMIC_SEQ_CST))
        return;
    syscall(SYS_tgkill, getpid(), (pid_t)syscall(SYS_gettid), signalRule.number);
}

// True (errno set) when this call is to fail.
static int shouldFail(const char* call, const char* path) {
    if (!matches(&failRule, call, path))
        return 0;
    if (__atomic_fetch_add(&failRule.seen, 1, __ATOMIC_SEQ_CST) < failRule.passes)
        return 0;
    errno = failRule.number;
    return 1;
}

static void fdPath(int fd, char* out, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, out, size - 1);
    out[n > 0 ? n : 0] = 0;
}

static void record(const char* call, const char* a, const char* b) {
    if (logFile == NULL)
        return;
    char line[3 * PATH_MAX];
    const int n = snprintf(line, sizeof line, "%s %s%s%s\n", call, a, b ? " " : "", b ? b : "");
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, logFile,
                                O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (write(fd, line, (size_t)n) != n) {
        // a short record shows as a broken line in the test
    }
    close(fd);
}

// The path of name relative to the directory open as dirfd.
static void atPath(int dirfd, const char* name, char* out, size_t size) {
    if (dirfd == AT_FDCWD || name[0] == '/') {
        snprintf(out, size, "%s", name);
        return;
    }
    fdPath(dirfd, out, size);
    const size_t used = strlen(out);
    if (used + 1 < size) {
        out[used] = '/';
        out[used + 1] = 0;
        strncat(out, name, size - used - 2);
    }
}

#define REAL(name)                                                                                 \
    static __typeof__(&name) real_##name;                                                          \
    if (real_##name == NULL)                                                                       \
    real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

static void syncCall(const char* call, int fd) {
    char path[PATH_MAX];
    fdPath(fd, path, sizeof path);
    record(call, path, NULL);
    maybeSignal("fsync", path);
}

int fsync(int fd) {
    REAL(fsync);
    syncCall("fsync", fd);
    return real_fsync(fd);
}

int fdatasync(int fd) {
    REAL(fdatasync);
    syncCall("fdatasync", fd);
    return real_fdatasync(fd);
}

int rename(const char* from, const char* to) {
    REAL(rename);
    record("rename", from, to);
    maybeSignal("rename", from);
    return real_rename(from, to);
}

// Records a rename between directories and sends a signal asked for at it.
static void renamedAt(const char* call, int fromDir, const char* from, int toDir, const char* to) {
    char a[PATH_MAX], b[PATH_MAX];
    atPath(fromDir, from, a, sizeof a);
    atPath(toDir, to, b, sizeof b);
    record(call, a, b);
    maybeSignal("rename", a);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    REAL(renameat);
    renamedAt("renameat", fromDir, from, toDir, to);
    return real_renameat(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
    REAL(renameat2);
    renamedAt("renameat2", fromDir, from, toDir, to);
    return real_renameat2(fromDir, from, toDir, to, flags);
}

static mode_t modeArgument(int flags, va_list ap) {
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
        return (mode_t)va_arg(ap, unsigned int);
    return 0;
}

// Both opens: the signal and the failure, then the real call.
#define SHIM_OPEN(name)                                                                            \
    int name(const char* path, int flags, ...) {                                                   \
        REAL(name);                                                                                \
        va_list ap;                                                                                \
        va_start(ap, flags);                                                                       \
        const mode_t mode = modeArgument(flags, ap);                                               \
        va_end(ap);                                                                                \
        maybeSignal("open", path);                                                                 \
        if (shouldFail("open", path))                                                              \
            return -1;                                                                             \
        return real_##name(path, flags, mode);                                                     \
    }

SHIM_OPEN(open)
SHIM_OPEN(open64)

FILE* fopen(const char* path, const char* mode) {
    REAL(fopen);
    if (shouldFail("fopen", path))
        return NULL;
    return real_fopen(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
    REAL(fopen64);
    if (shouldFail("fopen", path))
        return NULL;
    return real_fopen64(path, mode);
}

ssize_t read(int fd, void* buffer, size_t count) {
    REAL(read);
    if (failRule.number >= 0 && strcmp(failRule.call, "read") == 0) {
        char path[PATH_MAX];
        fdPath(fd, path, sizeof path);
        if (shouldFail("read", path))
            return -1;
    }
    return real_read(fd, buffer, count);
}
