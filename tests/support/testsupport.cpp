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
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <zip.h>

namespace qvttest {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/qvt-test-XXXXXX";
    if (!mkdtemp(&templ[0]))
        throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    removeTree(path_);
}

void removeTree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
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

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::vector<ZipEntry> readZip(const std::string& path) {
    std::vector<ZipEntry> out;
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!za)
        throw std::runtime_error("cannot open archive " + path);
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        ZipEntry e;
        e.name = st.name;
        if (zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0)) {
            e.data.resize(st.size);
            if (st.size)
                zip_fread(f, &e.data[0], st.size);
            zip_fclose(f);
        }
        out.push_back(e);
    }
    zip_discard(za);
    return out;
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
        int wait = -1;
        if (seconds > 0 && !killed) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            wait = static_cast<int>(std::max<long long>(0, left.count()));
        }
        const int ready = poll(fds, 2, wait);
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
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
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
        for (const int sig : {SIGINT, SIGTERM, SIGHUP})
            signal(sig, SIG_DFL);
        for (const int sig : options.ignoredSignals)
            signal(sig, SIG_IGN);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const std::string& entry : options.environment)
            putenv(const_cast<char*>(entry.c_str()));
        if (options.fileSizeLimit >= 0) {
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
        _exit(127);
    }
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

std::string unscramble(const std::string& file, const char* key) {
    std::string s = file;
    const std::size_t n = s.size();
    for (std::size_t i = 2; i < n; ++i)
        s[i] = static_cast<char>(s[i] ^ key[(i + n) % 16]);
    return s;
}

namespace {

struct Reader {
    const std::string& s;
    std::size_t pos = 0;
    bool ok = true;
    bool need(std::size_t n) {
        if (pos + n > s.size())
            ok = false;
        return ok;
    }
    int u8() {
        if (!need(1))
            return 0;
        return static_cast<unsigned char>(s[pos++]);
    }
    int u16() {
        const int lo = u8();
        const int hi = u8();
        return lo | (hi << 8);
    }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    double f64() {
        double v = 0.0;
        if (!need(8))
            return v;
        std::memcpy(&v, s.data() + pos, 8);
        pos += 8;
        return v;
    }
};

} // namespace

bool decodeCellBlock(const std::string& block, std::vector<qLT::qLTChar>& cells) {
    cells.clear();
    Reader r{block};
    while (r.ok && r.pos < block.size()) {
        const int first = r.u8();
        qLT::qLTChar c;
        auto setFlags = [&c](int f) {
            c.usesLower = (f & 0x80) != 0;
            c.usesUpper = (f & 0x40) != 0;
            c.punctMark = (f & 0x20) != 0;
            c.openBracket = (f & 0x10) != 0;
            c.closeBracket = (f & 0x08) != 0;
            c.kind = static_cast<int16_t>(f & 0x07);
        };
        if (first >= 0x80 || first == 0x03) {
            if (cells.empty())
                return false;
            const qLT::qLTChar& prev = cells.back();
            int height = 0;
            if (first >= 0x80) {
                height = first & 0x7F;
                setFlags(0xC0);
            } else {
                setFlags(r.u8());
                c.kind = qLT::kindGlyph;
                height = static_cast<int8_t>(r.u8());
            }
            c.x = prev.x;
            c.width = prev.width;
            c.height = static_cast<int16_t>(height);
            c.y = static_cast<int16_t>(prev.y - height);
        } else if (first == 0x0A || first == 0x14) {
            setFlags(r.u8());
            c.x = r.i16();
            c.y = r.i16();
            c.width = r.i16();
            c.height = r.i16();
            if (first == 0x14) {
                c.code = r.i16();
                c.spaceAbove = r.i16();
                c.spaceBelow = r.i16();
                c.leftOffset = r.i16();
                c.spaceRight = r.i16();
            }
        } else {
            return false;
        }
        if (!r.ok)
            return false;
        cells.push_back(c);
    }
    return r.ok;
}

bool parseQvd(const std::string& plain, Qvd& out, std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    out = Qvd();
    if (plain.size() < 20)
        return fail("shorter than the header");
    if (plain[0] != 1 || plain[1] != 1 || static_cast<unsigned char>(plain[2]) != 0x80)
        return fail("bad header bytes");
    for (int i = 3; i < 18; ++i)
        if (plain[static_cast<std::size_t>(i)] != 0)
            return fail("reserved block not zero");
    Reader r{plain, 18};
    out.pageCount = r.u16();
    while (r.pos < plain.size()) {
        QvdPage p;
        p.tiltCorrection = r.f64();
        p.imageWidth = r.u16();
        p.imageHeight = r.u16();
        p.textTop = r.u16();
        p.textBottom = r.u16();
        p.charPitch = r.f64();
        const int nameLength = r.u16();
        if (!r.need(static_cast<std::size_t>(nameLength)) || nameLength < 1)
            return fail("bad page name length");
        p.name.assign(plain, r.pos, static_cast<std::size_t>(nameLength - 1));
        if (plain[r.pos + static_cast<std::size_t>(nameLength) - 1] != 0)
            return fail("page name not terminated");
        r.pos += static_cast<std::size_t>(nameLength);
        const int blockLength = r.u16();
        if (!r.ok)
            return fail("truncated record");
        if (blockLength != 0) {
            const std::size_t end = r.pos + static_cast<std::size_t>(blockLength);
            if (end > plain.size() || blockLength < 3)
                return fail("bad block length");
            const int f = r.u16();
            if (f % 10 != 0 || r.pos + static_cast<std::size_t>(f) > end)
                return fail("bad furigana length");
            for (int k = 0; k < f / 10; ++k) {
                qLT::qLTFurigana g;
                g.x = r.i16();
                g.y = r.i16();
                g.width = r.i16();
                g.height = r.i16();
                g.link = r.i16();
                p.furigana.push_back(g);
            }
            p.hasCells = true;
            p.cellBlock.assign(plain, r.pos, end - r.pos);
            r.pos = end;
            if (!decodeCellBlock(p.cellBlock, p.cells))
                return fail("bad cell block in page " + p.name);
        }
        out.pages.push_back(p);
    }
    return true;
}

} // namespace qvttest
