// qLTDumpPagesInterrupt.cpp: interrupts during a write, and the temporary file they remove.
//
// See qLTDumpPagesInterrupt.h for the function index and the method.
#include "converter/qLTDumpPagesInterrupt.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The phase of the write, in the low byte of the state word; a signal that
// arrived while the file was being created is kept in the bits above it.
constexpr int kIdle = 0;
constexpr int kCreating = 1;
constexpr int kArmed = 2;
constexpr int kRemoving = 3;
constexpr int kPhaseMask = 0xFF;
constexpr int kPendingShift = 8;

static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free word");
std::atomic<int> state{kIdle};
// The registered file's name; written only in the idle or creating phase,
// which the handler never reads it in.
char registeredPath[PATH_MAX + 1];

// Ends the process as the signal's default action does. Inside the handler
// the signal is blocked, so it is delivered as the handler returns.
void endBySignal(int sig) {
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

extern "C" void onInterrupt(int sig) {
    int s = state.load();
    for (;;) {
        const int phase = s & kPhaseMask;
        if (phase == kCreating) {
            if ((s >> kPendingShift) != 0)
                return; // a signal is pending already
            if (state.compare_exchange_weak(s, kCreating | (sig << kPendingShift)))
                return;
            continue;
        }
        if (phase == kArmed) {
            if (!state.compare_exchange_weak(s, kRemoving))
                continue;
            ::unlink(registeredPath);
        } else if (phase == kRemoving) {
            // Another thread's handler removes the file and ends the process.
            for (;;)
                ::pause();
        }
        break;
    }
    endBySignal(sig);
}

} // namespace

void installInterruptHandlers() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (const int sig : kSignals)
        sigaddset(&action.sa_mask, sig);
    action.sa_flags = SA_RESTART;
    for (const int sig : kSignals) {
        struct sigaction old;
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        ::sigaction(sig, &action, nullptr);
    }
}

int createTemporaryFile(std::string& templ, int suffixLength) {
    if (templ.size() >= sizeof registeredPath) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int expected = kIdle;
    if (!state.compare_exchange_strong(expected, kCreating)) {
        errno = EBUSY;
        return -1;
    }
    std::memcpy(registeredPath, templ.c_str(), templ.size() + 1);
    const int fd = ::mkostemps(registeredPath, suffixLength, O_CLOEXEC);
    const int saved = errno;
    const int before = state.exchange(fd >= 0 ? kArmed : kIdle);
    const int pending = before >> kPendingShift;
    if (pending != 0) {
        // Interrupted while the file was made: it goes, and so does qvt.
        if (fd >= 0 && state.exchange(kRemoving) == kArmed)
            ::unlink(registeredPath);
        endBySignal(pending);
    }
    if (fd >= 0)
        templ.assign(registeredPath);
    errno = saved;
    return fd;
}

void forgetTemporaryFile() {
    int expected = kArmed;
    if (state.compare_exchange_strong(expected, kIdle))
        return;
    // A handler on another thread is removing the file and ending qvt.
    if ((expected & kPhaseMask) == kRemoving)
        for (;;)
            ::pause();
}
