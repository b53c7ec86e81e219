// testsupport.cpp: fixtures and readers shared by the test suites.
#include "testsupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include <gtest/gtest.h>

#include "converter/qLTDumpPagesRecord.h"

namespace qvttest {

// Gives the suites temporary directories, child processes with captured output, and a checked read
// of data files. runProgram forks, prepares the child before execv, and leaves the reading to
// drainBoth; it collects the exit status only after that returns, since a child blocked on a full
// pipe would never exit.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/qvt-test-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable buffer, and path_ is copied only
    // afterwards.
    if (!mkdtemp(&templ[0]))
        throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    removeTree(path_);
}

void removeTree(const std::string& path) {
    struct stat st;
    // lstat does not follow links: a link to a directory is unlinked itself and its target stays
    // untouched.
    if (lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        // A test may have taken the permissions away; the owner needs them to list the directory
        // and remove its entries.
        chmod(path.c_str(), 0700);
        if (DIR* d = opendir(path.c_str())) {
            while (const dirent* e = readdir(d)) {
                const std::string name = e->d_name;
                if (name != "." && name != "..")
                    removeTree(path + "/" + name);
            }
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

namespace {

// Reads two pipes to their ends without letting either fill up. With a
// watchdog (seconds > 0) the child is killed when it has not closed them by
// then, and true is returned.
bool drainBoth(int outFd, int errFd, std::string& out, std::string& err, pid_t child, int seconds) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open = 2;
    char buf[65536];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool killed = false;
    while (open > 0) {
        // -1 waits without limit: used when there is no watchdog, and after the kill, when only
        // the pipes' ends are awaited.
        int wait = -1;
        if (seconds > 0 && !killed) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            wait = static_cast<int>(std::max<long long>(0, left.count()));
        }
        const int ready = poll(fds, 2, wait);
        // Zero comes only from a timed wait, so the deadline has passed. The loop goes on after
        // the kill to collect output still in the pipes.
        if (ready == 0) {
            kill(child, SIGKILL);
            killed = true;
            continue;
        }
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up or error must reach read() as well, or the end of a stream would go
            // unnoticed and poll would return at once forever.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                // Errors other than EINTR count as the end, as Linux reports EIO on a
                // pseudo-terminal's master once the slave is closed.
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // poll skips negative descriptors, so this retires the entry while the other is
                // still read.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    return killed;
}

} // namespace

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
    RunResult r;
    int outPipe[2];
    int errPipe[2];
    if (options.terminal) {
        // The pseudo-terminal's slave end is the child's standard output; raw mode
        // keeps carriage returns and line feeds as written.
        if (openpty(&outPipe[0], &outPipe[1], nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        termios tio;
        tcgetattr(outPipe[1], &tio);
        cfmakeraw(&tio);
        tcsetattr(outPipe[1], TCSANOW, &tio);
    } else if (pipe(outPipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (pipe(errPipe) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        // Ignored signals stay ignored across execv, so the defaults are restored first and the
        // requested ones ignored after.
        for (const int sig : {SIGINT, SIGTERM, SIGHUP})
            signal(sig, SIG_DFL);
        for (const int sig : options.ignoredSignals)
            signal(sig, SIG_IGN);
        // The blocked-signal mask is inherited too; clearing it lets signals reach the program.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // putenv keeps the pointer, not a copy; the strings in options last until execv.
        for (const std::string& entry : options.environment)
            putenv(const_cast<char*>(entry.c_str()));
        if (options.fileSizeLimit >= 0) {
            // With the signal ignored, a write past the limit fails with EFBIG instead of ending
            // the program.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit lim{static_cast<rlim_t>(options.fileSizeLimit),
                             static_cast<rlim_t>(options.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit avoids running the parent's exit handlers or
        // flushing its buffered output a second time.
        _exit(127);
    }
    // While the parent held a write end open, the reader would never see the end of that stream.
    close(outPipe[1]);
    close(errPipe[1]);
    r.hung = drainBoth(outPipe[0], errPipe[0], r.out, r.err, pid, options.watchdogSeconds);
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return r;
}

RunResult runQvt(const std::vector<std::string>& args, const RunOptions& options) {
    return runProgram(QVT_BINARY, args, options);
}

Qvd parseDataFile(const std::string& file) {
    Qvd qvd;
    std::string why;
    // A failed expectation does not stop the function, so the caller still gets the partial
    // result.
    EXPECT_TRUE(parseQvd(unscramble(file, qLT::xorKey()), qvd, &why)) << why;
    return qvd;
}

std::string blankPng(int w, int h) {
    // The cast makes the product a size_t, so large sizes do not overflow int.
    return encodePng(w, h, 1, std::vector<uint8_t>(static_cast<std::size_t>(w) * h, 255));
}

} // namespace qvttest
