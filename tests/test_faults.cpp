// Bad books and failing surroundings: qvt neither crashes nor hangs, says what
// went wrong, and loses nothing that was there before. Its writes are durable
// and keep what the book is (links, owner, mode, leading data), interrupts
// leave the book as it was, and the exit status says when a book was not
// converted whole.
//
// Each case runs the qvt program under a watchdog (timeout -s KILL, or the
// runner's own), so that a hang fails the case instead of the suite. Cases
// that need what a machine may not give (a tmpfs mount, another user than
// root) are skipped with a reason. The order of a write's calls, signals at a
// chosen call and failing calls come from a preload library built for the
// tests (tests/shim/callshim.c).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include <zip.h>

#include "converter/qLTDumpPagesArchiveStart.h"
#include "converter/qLTDumpPagesBook.h"
#include "converter/qLTDumpPagesRecord.h"
#include "converter/qLTDumpPagesWrite.h"
#include "pagegen.h"
#include "testsupport.h"

using qvttest::blankPng;
using qvttest::parseDataFile;
using qvttest::RunOptions;
using qvttest::RunResult;
using qvttest::TempDir;

namespace {

constexpr int kWatchdogSeconds = 120;
constexpr int kNobody = 65534;

// A small page the analysis reads as text (a rendered page, grey JPEG).
const std::string& textPage() {
    static const std::string page = [] {
        pagegen::PageSpec spec;
        spec.width = 160;
        spec.height = 240;
        spec.seed = 2;
        return pagegen::encodePage(pagegen::renderPage(spec), pagegen::Encoding::GreyJpeg, 20);
    }();
    return page;
}

std::string findProgram(const std::string& name) {
    for (const char* dir : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"})
        if (access((dir + name).c_str(), X_OK) == 0)
            return dir + name;
    return "";
}

// Runs qvt under the watchdog; with asUser set, as the user nobody when this
// test runs as root (root writes whatever the permissions say).
RunResult qvt(const std::vector<std::string>& args, const RunOptions& options = {},
              bool asUser = false) {
    std::vector<std::string> argv = {"-s", "KILL", std::to_string(kWatchdogSeconds)};
    if (asUser && geteuid() == 0)
        argv.insert(argv.end(),
                    {findProgram("setpriv"), "--reuid=65534", "--regid=65534", "--clear-groups"});
    argv.push_back(QVT_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    return qvttest::runProgram(findProgram("timeout"), argv, options);
}

// True when qvt ended by itself: not killed by the watchdog, no signal.
::testing::AssertionResult endedByItself(const RunResult& r) {
    if (r.status == 137 || r.status == 124)
        return ::testing::AssertionFailure()
               << "qvt hung (killed after " << kWatchdogSeconds << " s); stdout:\n"
               << r.out;
    if (r.status != 0 && r.status != 1)
        return ::testing::AssertionFailure() << "status " << r.status << ", stderr:\n" << r.err;
    return ::testing::AssertionSuccess();
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Names in a directory, sorted, without "." and "..".
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The entries libzip reads whole and intact (checksum checked), by name.
std::map<std::string, std::string> intactEntries(const std::string& archive) {
    std::map<std::string, std::string> entries;
    int err = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &err);
    if (za == nullptr)
        return entries;
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0 || st.size > (1u << 24))
            continue;
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        if (f == nullptr)
            continue;
        std::string data(static_cast<std::size_t>(st.size) + 1, '\0');
        const zip_int64_t got = zip_fread(f, &data[0], data.size());
        const bool ok = zip_fclose(f) == 0 && got == static_cast<zip_int64_t>(st.size);
        if (ok)
            entries[st.name] = data.substr(0, static_cast<std::size_t>(got));
    }
    zip_discard(za);
    return entries;
}

// ---- Archive bytes --------------------------------------------------------

uint32_t get(const std::string& z, std::size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(z[at + static_cast<std::size_t>(i)]);
    return v;
}

void put(std::string& z, std::size_t at, int bytes, uint32_t v) {
    for (int i = 0; i < bytes; ++i)
        z[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::size_t endRecord(const std::string& z) {
    return z.rfind("PK\x05\x06");
}

// Offset of the central directory header of the named entry.
std::size_t centralHeader(const std::string& z, const std::string& name) {
    const std::size_t end = endRecord(z);
    std::size_t at = get(z, end + 16, 4);
    for (uint32_t i = 0; i < get(z, end + 10, 2); ++i) {
        const std::size_t n = get(z, at + 28, 2);
        if (z.compare(at + 46, n, name) == 0)
            return at;
        at += 46 + n + get(z, at + 30, 2) + get(z, at + 32, 2);
    }
    ADD_FAILURE() << "no central header for " << name;
    return 0;
}

// Central directory fields (offsets in the header or the end record).
constexpr std::size_t kCompressedSize = 20;
constexpr std::size_t kUncompressedSize = 24;
constexpr std::size_t kNameLength = 28;
constexpr std::size_t kLocalOffset = 42;
constexpr std::size_t kEntriesHere = 8;
constexpr std::size_t kEntriesTotal = 10;
constexpr std::size_t kDirectoryOffset = 16;

// What a book argument's conversion must keep: the file's bytes when nothing
// was written; otherwise every entry that was intact, and a data file holding
// one record per listed page.
void expectNothingLost(const std::string& what, const std::string& archive,
                       const std::string& before, const RunResult& r) {
    ASSERT_TRUE(endedByItself(r)) << what;
    std::vector<std::string> listed;
    const bool isArchive = listFilesInZipFile(archive.c_str(), listed);
    const bool wrote = contains(r.out, "d.qvd size is") && r.status == 0;
    if (!wrote) {
        EXPECT_EQ(qvttest::readFile(archive), before) << what;
        EXPECT_TRUE(contains(r.err, "qvt: error:")) << what << ": no message; stderr:\n" << r.err;
        return;
    }
    ASSERT_TRUE(isArchive) << what;
    qvttest::writeFile(archive + ".before", before);
    const auto was = intactEntries(archive + ".before");
    const auto now = intactEntries(archive);
    for (const auto& e : was)
        if (e.first != "d.qvd") {
            EXPECT_TRUE(now.count(e.first) && now.at(e.first) == e.second)
                << what << ": " << e.first;
        }
    ASSERT_TRUE(now.count("d.qvd")) << what;
    EXPECT_EQ(static_cast<std::size_t>(parseDataFile(now.at("d.qvd")).pageCount), listed.size())
        << what;
}

} // namespace

// A book argument that is no zip archive and no directory: a truncated archive
// (cut at every tenth of its length), a text file, a page image, an empty file,
// a path that is not there. One error line, no data file, the file untouched,
// and status 1, so that a script can tell that nothing was converted.
TEST(BadBook, NotAnArchiveNorADirectory) {
    TempDir t;
    const std::string full = t.file("full.zip");
    qvttest::makeZip(full, {{"a.jpg", textPage()}, {"b.png", blankPng()}, {"d.qvd", "old"}});
    const std::string bytes = qvttest::readFile(full);
    struct Case {
        std::string name, bytes;
    };
    std::vector<Case> cases;
    for (int tenth = 0; tenth < 10; ++tenth)
        cases.push_back({"cut" + std::to_string(tenth) + ".zip",
                         bytes.substr(0, bytes.size() * static_cast<std::size_t>(tenth) / 10)});
    cases.push_back({"notes.txt", "not an archive\n"});
    cases.push_back({"page.jpg", textPage()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = t.file(c.name);
        qvttest::writeFile(path, c.bytes);
        const RunResult r = qvt({"-v", path});
        ASSERT_TRUE(endedByItself(r)) << c.name;
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, "processing \"" + path + "\"\n") << c.name;
        EXPECT_EQ(r.err, "qvt: error: \"" + path +
                             "\" is neither a zip archive nor a directory; nothing converted\n")
            << c.name;
        EXPECT_EQ(qvttest::readFile(path), c.bytes) << c.name;
    }
    const RunResult missing = qvt({t.file("missing")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "qvt: error: cannot read \"" + t.file("missing") +
                               "\": No such file or directory; nothing converted\n");
    EXPECT_EQ(namesIn(t.path()).size(), cases.size() + 1); // nothing was added
}

// Archives whose central directory lies about an entry or about itself.
TEST(BadBook, LyingCentralDirectory) {
    TempDir t;
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "deflated" : "stored");
        const std::string good = t.file(compress ? "deflated.zip" : "stored.zip");
        qvttest::makeZip(
            good, {{"a.jpg", textPage()}, {"b.png", blankPng()}, {"c.jpg", textPage()}}, compress);
        const std::string z = qvttest::readFile(good);
        const std::size_t b = centralHeader(z, "b.png");
        const std::size_t end = endRecord(z);
        const uint32_t size = get(z, b + kUncompressedSize, 4);
        const std::string mismatch = "not read: its local header is missing or does not match";
        const std::string notRewritten = "could not write d.qvd";
        const std::string notAnArchive = "is neither a zip archive nor a directory";
        struct Case {
            const char* what;
            std::size_t at;
            int bytes;
            uint32_t value;
            std::string says; // on standard error
        } cases[] = {
            {"size larger than the data", b + kUncompressedSize, 4, size + 1000, mismatch},
            {"size smaller than the data", b + kUncompressedSize, 4, size / 2, mismatch},
            {"size over the entry limit", b + kUncompressedSize, 4, 0xFFFFFFF0u,
             "not read: it claims more than 512 MiB"},
            {"compressed size past the end", b + kCompressedSize, 4, 0x7FFFFFF0u, mismatch},
            {"local header past the end", b + kLocalOffset, 4, static_cast<uint32_t>(z.size()),
             mismatch},
            {"local header inside another entry's data", b + kLocalOffset, 4,
             get(z, centralHeader(z, "a.jpg") + kLocalOffset, 4) + 40, mismatch},
            // The walk stops at the bad entry: the pages before it are kept.
            {"name runs past the directory", b + kNameLength, 2, 60000, notRewritten},
            {"more entries than there are", end + kEntriesHere, 2, 9, notRewritten},
            {"more entries in all than there are", end + kEntriesTotal, 2, 9, notAnArchive},
            {"directory past the end", end + kDirectoryOffset, 4,
             static_cast<uint32_t>(z.size() + 100), notAnArchive},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::string bad = z;
            put(bad, c.at, c.bytes, c.value);
            if (c.at == end + kEntriesHere)
                put(bad, end + kEntriesTotal, 2, c.value);
            const std::string path = t.file("lying.zip");
            qvttest::writeFile(path, bad);
            const std::string what = std::string(compress ? "deflated: " : "stored: ") + c.what;
            const RunResult r = qvt({"-v", path});
            EXPECT_TRUE(contains(r.err, c.says)) << what << "; stderr:\n" << r.err;
            expectNothingLost(what, path, bad, r);
        }
    }
}

// Entries that look like pages but are folders: a folder entry x.png/ is no
// page; an empty entry y.png marked as a folder is a page that does not load.
// In a directory book a sub-directory x.png is listed and not read.
TEST(BadBook, FoldersNamedAsPages) {
    TempDir t;
    const std::string archive = t.file("book.zip");
    qvttest::makeZip(archive, {{"a.jpg", textPage()}, {"x.png/", ""}, {"y.png", ""}});
    int err = 0;
    zip_t* za = zip_open(archive.c_str(), 0, &err);
    ASSERT_NE(za, nullptr);
    const zip_int64_t y = zip_name_locate(za, "y.png", 0);
    ASSERT_GE(y, 0);
    ASSERT_EQ(zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(y), 0, ZIP_OPSYS_UNIX,
                                               (040755u << 16) | 0x10u),
              0);
    ASSERT_EQ(zip_close(za), 0);
    const std::string before = qvttest::readFile(archive);
    RunResult r = qvt({"-v", archive});
    ASSERT_TRUE(endedByItself(r));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "a.jpg "));
    EXPECT_TRUE(contains(r.out, "image is not build\n"));
    EXPECT_TRUE(contains(r.out, "y.png an illustration or picture\n"));
    EXPECT_FALSE(contains(r.out, "x.png"));
    expectNothingLost("folders in an archive", archive, before, r);

    const std::string dir = t.file("dir");
    mkdir(dir.c_str(), 0755);
    qvttest::writeFile(dir + "/a.jpg", textPage());
    mkdir((dir + "/x.png").c_str(), 0755);
    r = qvt({"-v", dir});
    ASSERT_TRUE(endedByItself(r));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "x.png an illustration or picture\n"));
    EXPECT_TRUE(contains(r.err, "page \"" + dir + "/x.png\" is not a regular file; not read\n"));
    const qvttest::Qvd qvd = parseDataFile(qvttest::readFile(dir + "/d.qvd"));
    ASSERT_EQ(qvd.pages.size(), 2u);
    EXPECT_TRUE(qvd.pages[0].hasCells);
    EXPECT_FALSE(qvd.pages[1].hasCells);
}

// Page files that are no regular files: a symlink to /dev/zero (endless bytes),
// a FIFO nobody writes to, a symlink to nothing. Only regular files are read:
// no hang, a message for each, an empty record for each, the other pages kept.
TEST(BadBook, PagesThatAreNoRegularFiles) {
    TempDir t;
    const std::string dir = t.file("book");
    mkdir(dir.c_str(), 0755);
    qvttest::writeFile(dir + "/a.jpg", textPage());
    ASSERT_EQ(symlink("/dev/zero", (dir + "/b.jpg").c_str()), 0);
    ASSERT_EQ(mkfifo((dir + "/c.png").c_str(), 0644), 0);
    ASSERT_EQ(symlink("gone.jpg", (dir + "/d.jpg").c_str()), 0);
    const RunResult r = qvt({"-v", dir});
    ASSERT_TRUE(endedByItself(r));
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* p : {"b.jpg", "c.png"}) {
        SCOPED_TRACE(p);
        EXPECT_TRUE(contains(r.err, "page \"" + dir + "/" + p + "\" is not a regular file")) << p;
    }
    EXPECT_TRUE(contains(r.err, "cannot open page \"" + dir + "/d.jpg\": No such file"));
    for (const char* p : {"b.jpg", "c.png", "d.jpg"}) {
        SCOPED_TRACE(p);
        EXPECT_TRUE(contains(r.out, std::string(p) + " an illustration or picture\n")) << p;
    }
    const qvttest::Qvd qvd = parseDataFile(qvttest::readFile(dir + "/d.qvd"));
    ASSERT_EQ(qvd.pages.size(), 4u);
    EXPECT_TRUE(qvd.pages[0].hasCells);
    struct stat st;
    ASSERT_EQ(lstat((dir + "/c.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)); // the FIFO is still there, untouched
}

namespace {

// A small tmpfs mounted for the test's life (root and a machine that allows it).
class SmallTmpfs {
  public:
    explicit SmallTmpfs(const std::string& at) : path_(at) {
        mkdir(at.c_str(), 0755);
        mounted_ = mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=512k") == 0;
    }
    ~SmallTmpfs() {
        if (mounted_)
            umount2(path_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

  private:
    std::string path_;
    bool mounted_ = false;
};

// Writes until the file system is full.
void fill(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
    // Single bytes for what a partial block may have left.
    f = std::fopen((path + "2").c_str(), "wb");
    if (f != nullptr) {
        while (std::fputc('f', f) != EOF && std::fflush(f) == 0) {
        }
        std::fclose(f);
    }
}

} // namespace

// A book on a full file system: an error line, status 1, the old data file
// (or the archive) as it was, no temporary file left.
TEST(FailedWrite, FullFileSystemKeepsTheOldFile) {
    TempDir t;
    SmallTmpfs fs(t.file("fs"));
    if (!fs.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here (FailedWrite.FileSizeLimitKeepsTheOldFile "
                        "covers the failed write with a file size limit)";
    const std::string root = t.file("fs");
    const std::string dir = root + "/dir";
    mkdir(dir.c_str(), 0755);
    qvttest::writeFile(dir + "/a.jpg", textPage());
    qvttest::writeFile(dir + "/d.qvd", "old data file");
    const std::string archive = root + "/b.zip";
    qvttest::makeZip(archive, {{"a.jpg", textPage()}, {"d.qvd", "old data file"}});
    const std::string archiveBefore = qvttest::readFile(archive);
    fill(root + "/filler");
    const std::vector<std::string> namesBefore = namesIn(root);
    for (const std::string& book : {dir, archive}) {
        SCOPED_TRACE(book);
        const RunResult r = qvt({book});
        ASSERT_TRUE(endedByItself(r)) << book;
        EXPECT_EQ(r.status, 1) << book;
        EXPECT_TRUE(contains(r.err, "could not write d.qvd of \"" + book + "\"")) << r.err;
        EXPECT_TRUE(contains(r.out, book + " 1 text page(s), 0 illustlation page(s)")) << r.out;
    }
    EXPECT_EQ(qvttest::readFile(dir + "/d.qvd"), "old data file");
    EXPECT_EQ(qvttest::readFile(archive), archiveBefore);
    EXPECT_EQ(namesIn(root), namesBefore);
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"a.jpg", "d.qvd"}));
}

// Books that may not be rewritten: a read-only archive (its directory is
// writable, so only a check stops the rename over it), an archive in a
// read-only directory, a read-only data file, a read-only book directory.
// Run as nobody when the test runs as root.
TEST(FailedWrite, ReadOnlyBooksAreLeftAsTheyWere) {
    if (geteuid() == 0 && findProgram("setpriv").empty())
        GTEST_SKIP() << "running as root without setpriv to drop to another user";
    TempDir t;
    chmod(t.path().c_str(), 0755);
    struct Case {
        const char* what;
        bool archive;
        mode_t bookMode; // the archive or the old d.qvd
        mode_t dirMode;
    } cases[] = {
        {"read-only archive", true, 0444, 0755},
        {"archive in a read-only directory", true, 0644, 0555},
        {"read-only data file", false, 0444, 0755},
        {"read-only book directory", false, 0644, 0555},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = t.file("case" + std::to_string(n++));
        mkdir(dir.c_str(), 0755);
        const std::string book = c.archive ? dir + "/b.zip" : dir;
        const std::string kept = c.archive ? book : dir + "/d.qvd";
        if (c.archive)
            qvttest::makeZip(book, {{"a.jpg", textPage()}});
        else {
            qvttest::writeFile(dir + "/a.jpg", textPage());
            qvttest::writeFile(kept, "old data file");
        }
        const std::string before = qvttest::readFile(kept);
        const std::vector<std::string> names = namesIn(dir);
        if (geteuid() == 0) {
            ASSERT_EQ(chown(dir.c_str(), kNobody, kNobody), 0);
            ASSERT_EQ(chown(kept.c_str(), kNobody, kNobody), 0);
        }
        chmod(kept.c_str(), c.bookMode);
        chmod(dir.c_str(), c.dirMode);
        const RunResult r = qvt({book}, {}, true);
        chmod(dir.c_str(), 0755);
        ASSERT_TRUE(endedByItself(r)) << c.what;
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_TRUE(contains(r.err, "could not write d.qvd of \"" + book + "\""))
            << c.what << r.err;
        EXPECT_TRUE(contains(r.out, book + " 1 text page(s)")) << c.what << r.out;
        EXPECT_EQ(qvttest::readFile(kept), before) << c.what;
        EXPECT_EQ(namesIn(dir), names) << c.what;
    }
}

// Two qvt processes converting one directory book at the same time: each
// writes a whole file and renames it into place, so d.qvd is always one of
// the two complete files, never a mix, and no temporary file is left.
TEST(FailedWrite, TwoProcessesOnOneDirectoryBook) {
    TempDir t;
    const std::string dir = t.file("book");
    mkdir(dir.c_str(), 0755);
    const int pages = 120;
    for (int i = 0; i < pages; ++i)
        qvttest::writeFile(dir + "/p" + std::to_string(100 + i) + ".jpg", textPage());
    ASSERT_EQ(qvt({dir}).status, 0);
    const std::string reference = qvttest::readFile(dir + "/d.qvd");
    ASSERT_EQ(parseDataFile(reference).pageCount, pages);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        qvttest::writeFile(dir + "/d.qvd", "old data file");
        RunResult first, second;
        std::thread other([&] { second = qvt({dir}); });
        first = qvt({dir});
        other.join();
        EXPECT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(second.status, 0) << second.err;
        EXPECT_EQ(qvttest::readFile(dir + "/d.qvd"), reference) << "round " << round;
        EXPECT_EQ(namesIn(dir).size(), pages + 1u) << "round " << round;
    }
}

// ---- Durable, link-safe writes ----------------------------------------------

namespace {

constexpr std::size_t kMethod = 10;
constexpr std::size_t kCrc = 16;
constexpr std::size_t kExtraLength = 30;
constexpr std::size_t kCommentLength = 32;
constexpr std::size_t kDirectorySize = 12;

// Runs qvt directly (no timeout process between, so that signals and their
// dispositions reach it as sent) with the call shim preloaded; env holds the
// shim's settings (QVT_SHIM_LOG, QVT_SHIM_SIGNAL, QVT_SHIM_FAIL).
RunResult qvtShimmed(const std::vector<std::string>& args, std::vector<std::string> env,
                     RunOptions options = {}) {
    env.push_back(std::string("LD_PRELOAD=") + QVT_CALL_SHIM);
    // The shim comes before a sanitizer's runtime in the list of libraries.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back("ASAN_OPTIONS=" + (asan ? std::string(asan) + ":" : std::string()) +
                  "verify_asan_link_order=0");
    options.environment = env;
    options.watchdogSeconds = kWatchdogSeconds;
    RunResult r = qvttest::runQvt(args, options);
    EXPECT_FALSE(r.hung) << "qvt hung; stdout:\n" << r.out;
    return r;
}

// path with the links of its directory resolved (the file itself may be gone).
std::string canonical(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return path;
    char* dir = realpath(path.substr(0, slash).c_str(), nullptr);
    if (dir == nullptr)
        return path;
    const std::string out = std::string(dir) + path.substr(slash);
    std::free(dir);
    return out;
}

std::string parentOf(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

struct Call {
    std::string name, path, to;
};

// The calls the shim recorded, paths made canonical.
std::vector<Call> readCalls(const std::string& log) {
    std::vector<Call> calls;
    std::istringstream in(qvttest::readFile(log));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        Call c;
        words >> c.name >> c.path >> c.to;
        c.path = canonical(c.path);
        if (!c.to.empty())
            c.to = canonical(c.to);
        calls.push_back(c);
    }
    return calls;
}

bool isSync(const Call& c) {
    return c.name == "fsync" || c.name == "fdatasync";
}

// The durable replacement of target in the recorded calls: one rename onto
// it, from a file in its own directory that was synced before the rename,
// and a sync of that directory after it.
::testing::AssertionResult replacedDurably(const std::vector<Call>& calls,
                                           const std::string& target) {
    const std::string want = canonical(target);
    std::vector<std::size_t> renames;
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].name.compare(0, 6, "rename") == 0 && calls[i].to == want)
            renames.push_back(i);
    if (renames.size() != 1)
        return ::testing::AssertionFailure() << renames.size() << " renames onto " << want;
    const std::size_t r = renames[0];
    const std::string temp = calls[r].path;
    if (parentOf(temp) != parentOf(want))
        return ::testing::AssertionFailure() << "new file " << temp << " not beside " << want;
    bool synced = false;
    for (std::size_t i = 0; i < r; ++i)
        synced = synced || (isSync(calls[i]) && calls[i].path == temp);
    if (!synced)
        return ::testing::AssertionFailure() << temp << " not synced before its rename";
    bool directorySynced = false;
    for (std::size_t i = r + 1; i < calls.size(); ++i)
        directorySynced = directorySynced || (isSync(calls[i]) && calls[i].path == parentOf(want));
    if (!directorySynced)
        return ::testing::AssertionFailure() << parentOf(want) << " not synced after the rename";
    return ::testing::AssertionSuccess();
}

// One entry of archive bytes as stored: name, method, checksum, local header
// offset and the stored (compressed) data.
struct RawEntry {
    std::string name;
    uint32_t method = 0;
    uint32_t crc = 0;
    std::size_t local = 0;
    std::string data;
};

std::vector<RawEntry> rawEntries(const std::string& z) {
    std::vector<RawEntry> out;
    const std::size_t end = endRecord(z);
    std::size_t at = get(z, end + kDirectoryOffset, 4);
    for (uint32_t i = 0; i < get(z, end + kEntriesTotal, 2); ++i) {
        RawEntry e;
        const std::size_t n = get(z, at + kNameLength, 2);
        e.name = z.substr(at + 46, n);
        e.method = get(z, at + kMethod, 2);
        e.crc = get(z, at + kCrc, 4);
        e.local = get(z, at + kLocalOffset, 4);
        const std::size_t data = e.local + 30 + get(z, e.local + 26, 2) + get(z, e.local + 28, 2);
        e.data = z.substr(data, get(z, at + kCompressedSize, 4));
        out.push_back(e);
        at += 46 + n + get(z, at + kExtraLength, 2) + get(z, at + kCommentLength, 2);
    }
    return out;
}

enum class BookKind { Archive, Directory };

// A book of a text page and a blank page in dir: an archive dir/b.zip or the
// directory dir itself, with an old data file when oldDataFile. Returns the
// book's path.
std::string makeBook(const std::string& dir, BookKind kind, bool oldDataFile = true) {
    mkdir(dir.c_str(), 0755);
    if (kind == BookKind::Archive) {
        std::vector<qvttest::ZipEntry> entries = {{"a.jpg", textPage()}, {"b.png", blankPng()}};
        if (oldDataFile)
            entries.push_back({"d.qvd", "old data file"});
        qvttest::makeZip(dir + "/b.zip", entries);
        return dir + "/b.zip";
    }
    qvttest::writeFile(dir + "/a.jpg", textPage());
    qvttest::writeFile(dir + "/b.png", blankPng());
    if (oldDataFile)
        qvttest::writeFile(dir + "/d.qvd", "old data file");
    return dir;
}

// The file a book's conversion replaces.
std::string replacedFile(const std::string& book, BookKind kind) {
    return kind == BookKind::Archive ? book : book + "/d.qvd";
}

} // namespace

// The new data (the archive, or the directory book's data file) is synced
// before it is renamed over the old file, and the directory after the rename,
// on every road of the write: an entry added, an entry replaced at the end
// (its leading bytes copied in the kernel), an entry replaced at the front
// (everything copied by libzip), a first or a second data file of a
// directory book, an archive reached through a symlink.
TEST(DurableWrite, SyncedBeforeTheRenameAndTheDirectoryAfter) {
    TempDir t;
    struct Case {
        const char* what;
        std::vector<qvttest::ZipEntry> entries; // an archive's; none: a directory book
        bool oldDataFile;                       // directory books
        bool throughLink;
    } cases[] = {
        {"archive, d.qvd added", {{"a.jpg", textPage()}, {"b.png", blankPng()}}, false, false},
        {"archive, d.qvd replaced at the end",
         {{"a.jpg", textPage()}, {"d.qvd", "old"}},
         false,
         false},
        {"archive, D.QVD replaced at the front",
         {{"D.QVD", "old"}, {"a.jpg", textPage()}},
         false,
         false},
        {"archive through a symlink", {{"a.jpg", textPage()}}, false, true},
        {"directory book, first data file", {}, false, false},
        {"directory book, data file replaced", {}, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = t.file("case" + std::to_string(n++));
        mkdir(dir.c_str(), 0755);
        std::string book = dir;
        std::string target = dir + "/d.qvd";
        if (c.entries.empty()) {
            makeBook(dir, BookKind::Directory, c.oldDataFile);
        } else {
            mkdir((dir + "/store").c_str(), 0755);
            target = dir + "/store/b.zip";
            qvttest::makeZip(target, c.entries);
            book = target;
            if (c.throughLink) {
                book = dir + "/link.zip";
                ASSERT_EQ(symlink("store/b.zip", book.c_str()), 0);
            }
        }
        const std::string log = t.file("calls" + std::to_string(n) + ".log");
        const RunResult r = qvtShimmed({book}, {"QVT_SHIM_LOG=" + log});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(replacedDurably(readCalls(log), target));
    }
}

// Every entry but the data file keeps its stored bytes (method, checksum,
// data), stored or deflated, wherever the data file lies; the bytes before
// the first changed entry are kept whole, local headers included.
TEST(DurableWrite, OtherEntriesKeepTheirBytes) {
    TempDir t;
    const std::string big(300000, 'z'); // deflates well: stored and deflated forms differ
    struct Case {
        const char* what;
        std::vector<qvttest::ZipEntry> entries;
        std::string dataFile;   // the data file's entry after the run
        bool keepsLeadingBytes; // the data file is new or the last entry
        int pages;
    } cases[] = {
        {"d.qvd added",
         {{"a.jpg", textPage()}, {"b.png", blankPng()}, {"notes.txt", big}},
         "d.qvd",
         true,
         2},
        {"d.qvd last",
         {{"a.jpg", textPage()}, {"notes.txt", big}, {"d.qvd", "old"}},
         "d.qvd",
         true,
         1},
        {"D.QVD first",
         {{"D.QVD", "old"}, {"a.jpg", textPage()}, {"notes.txt", big}},
         "D.QVD",
         false,
         1},
        {"sub/d.qvd between pages",
         {{"a.jpg", textPage()}, {"sub/d.qvd", "old"}, {"notes.txt", big}, {"b.png", blankPng()}},
         "sub/d.qvd",
         false,
         2},
    };
    for (const bool compress : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (compress ? ", deflated" : ", stored"));
            const std::string book = t.file("b.zip");
            qvttest::makeZip(book, c.entries, compress);
            const std::string before = qvttest::readFile(book);
            const RunResult r = qvt({book});
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string after = qvttest::readFile(book);
            const std::vector<RawEntry> was = rawEntries(before);
            const std::vector<RawEntry> now = rawEntries(after);
            const bool added =
                std::none_of(c.entries.begin(), c.entries.end(),
                             [&](const qvttest::ZipEntry& e) { return e.name == c.dataFile; });
            ASSERT_EQ(now.size(), was.size() + (added ? 1 : 0));
            std::size_t firstChange = get(before, endRecord(before) + kDirectoryOffset, 4);
            for (std::size_t i = 0; i < was.size(); ++i) {
                SCOPED_TRACE(was[i].name);
                EXPECT_EQ(now[i].name, was[i].name);
                if (was[i].name == c.dataFile) {
                    firstChange = was[i].local;
                    continue;
                }
                EXPECT_EQ(now[i].method, was[i].method);
                EXPECT_EQ(now[i].crc, was[i].crc);
                EXPECT_TRUE(now[i].data == was[i].data);
            }
            if (c.keepsLeadingBytes) {
                EXPECT_TRUE(after.compare(0, firstChange, before, 0, firstChange) == 0);
            }
            const auto entries = intactEntries(book);
            ASSERT_TRUE(entries.count(c.dataFile));
            EXPECT_EQ(parseDataFile(entries.at(c.dataFile)).pageCount, c.pages);
        }
    }
}

namespace {

bool isSymlinkTo(const std::string& path, const std::string& target) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return false;
    char buf[4096];
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n > 0 && std::string(buf, static_cast<std::size_t>(n)) == target;
}

} // namespace

// An archive reached through symlinks: the target gets the data file, written
// in the target's own directory; each link stays the link it was, and no file
// is left or added beside either.
TEST(LinkedBook, TheTargetIsRewrittenAndTheLinkStays) {
    TempDir t;
    struct Link {
        std::string at, to; // relative to the case's directory; to as written in the link
    };
    struct Case {
        const char* what;
        std::string real; // the archive, relative to the case's directory
        std::vector<Link> links;
    };
    const std::string abs = "ABS"; // replaced by the case's directory
    const Case cases[] = {
        {"link beside its target", "shelf/real.zip", {{"shelf/link.zip", "real.zip"}}},
        {"link into another directory",
         "store/real.zip",
         {{"shelf/link.zip", "../store/real.zip"}}},
        {"absolute link", "store/real.zip", {{"shelf/link.zip", abs + "/store/real.zip"}}},
        {"chain of links",
         "store/real.zip",
         {{"shelf/link.zip", "middle.zip"}, {"shelf/middle.zip", "../store/real.zip"}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = t.file("case" + std::to_string(n++));
        for (const char* sub : {"", "/shelf", "/store"})
            mkdir((dir + sub).c_str(), 0755);
        qvttest::makeZip(dir + "/" + c.real, {{"a.jpg", textPage()}, {"b.png", blankPng()}});
        std::vector<std::string> written;
        for (const Link& l : c.links) {
            written.push_back(l.to.compare(0, abs.size(), abs) == 0 ? dir + l.to.substr(abs.size())
                                                                    : l.to);
            ASSERT_EQ(symlink(written.back().c_str(), (dir + "/" + l.at).c_str()), 0);
        }
        const std::vector<std::string> shelf = namesIn(dir + "/shelf");
        const std::vector<std::string> store = namesIn(dir + "/store");
        const RunResult r = qvt({dir + "/" + c.links[0].at});
        ASSERT_EQ(r.status, 0) << r.err;
        for (std::size_t i = 0; i < c.links.size(); ++i)
            EXPECT_TRUE(isSymlinkTo(dir + "/" + c.links[i].at, written[i])) << c.links[i].at;
        const auto entries = intactEntries(dir + "/" + c.real);
        ASSERT_TRUE(entries.count("d.qvd"));
        EXPECT_EQ(parseDataFile(entries.at("d.qvd")).pageCount, 2);
        EXPECT_EQ(entries.size(), 3u);
        EXPECT_EQ(namesIn(dir + "/shelf"), shelf);
        EXPECT_EQ(namesIn(dir + "/store"), store);
    }
}

// Directory books and links, as they were: a symlinked directory book is
// written into its target; a data file that is a symlink is replaced by a
// regular file, and the file it pointed to is left alone.
TEST(LinkedBook, DirectoryBooks) {
    TempDir t;
    const std::string pages = makeBook(t.file("pages"), BookKind::Directory, false);
    ASSERT_EQ(symlink("pages", t.file("book").c_str()), 0);
    RunResult r = qvt({t.file("book")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(isSymlinkTo(t.file("book"), "pages"));
    EXPECT_EQ(parseDataFile(qvttest::readFile(pages + "/d.qvd")).pageCount, 2);

    qvttest::writeFile(t.file("elsewhere.qvd"), "not ours");
    ASSERT_EQ(unlink((pages + "/d.qvd").c_str()), 0);
    ASSERT_EQ(symlink("../elsewhere.qvd", (pages + "/d.qvd").c_str()), 0);
    r = qvt({pages});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(lstat((pages + "/d.qvd").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(parseDataFile(qvttest::readFile(pages + "/d.qvd")).pageCount, 2);
    EXPECT_EQ(qvttest::readFile(t.file("elsewhere.qvd")), "not ours");
}

// The new archive or data file keeps the old one's mode, and its owner and
// group (when the test runs as root, which may set them).
TEST(DurableWrite, OwnerGroupAndModeKept) {
    TempDir t;
    const bool root = geteuid() == 0;
    struct Case {
        BookKind kind;
        mode_t mode;
    } cases[] = {
        {BookKind::Archive, 0640},   {BookKind::Archive, 0604},   {BookKind::Archive, 02644},
        {BookKind::Directory, 0640}, {BookKind::Directory, 0660}, {BookKind::Directory, 0604},
    };
    int n = 0;
    for (const Case& c : cases) {
        const bool archive = c.kind == BookKind::Archive;
        SCOPED_TRACE(std::string(archive ? "archive, mode " : "data file, mode ") +
                     std::to_string(c.mode));
        const std::string book = makeBook(t.file("case" + std::to_string(n++)), c.kind);
        const std::string file = replacedFile(book, c.kind);
        if (root) {
            ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
        }
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        const RunResult r = qvt({book});
        ASSERT_EQ(r.status, 0) << r.err;
        struct stat st;
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, root ? static_cast<uid_t>(kNobody) : geteuid());
        EXPECT_EQ(st.st_gid, root ? static_cast<gid_t>(kNobody) : getegid());
        const std::string data = archive ? intactEntries(file)["d.qvd"] : qvttest::readFile(file);
        EXPECT_EQ(parseDataFile(data).pageCount, 2); // and not the old data file
    }
}

// A user who may rewrite a book but not give the new file its owner (root's
// file in the user's writable directory): the book is written, its mode kept,
// and the new file is the user's.
TEST(DurableWrite, OwnerThatMayNotBeSetIsLeft) {
    if (geteuid() != 0 || findProgram("setpriv").empty())
        GTEST_SKIP() << "needs root and setpriv to run as another user";
    TempDir t;
    chmod(t.path().c_str(), 0755);
    for (const BookKind kind : {BookKind::Archive, BookKind::Directory}) {
        SCOPED_TRACE(kind == BookKind::Archive ? "archive" : "directory book");
        const std::string dir = t.file(kind == BookKind::Archive ? "a" : "d");
        const std::string book = makeBook(dir, kind);
        const std::string file = replacedFile(book, kind);
        ASSERT_EQ(chmod(file.c_str(), 0666), 0);
        ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
        for (const std::string& page : {dir + "/a.jpg", dir + "/b.png"})
            chmod(page.c_str(), 0644);
        const RunResult r = qvt({book}, {}, true);
        ASSERT_TRUE(endedByItself(r));
        ASSERT_EQ(r.status, 0) << r.err;
        struct stat st;
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0666u);
        EXPECT_EQ(st.st_uid, static_cast<uid_t>(kNobody));
        EXPECT_NE(qvttest::readFile(file), "old data file");
    }
}

// ---- Interrupts -------------------------------------------------------------

namespace {

const int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

std::string signalName(int sig) {
    return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : "?";
}

} // namespace

// SIGINT, SIGTERM or SIGHUP during a write, once the new file is written
// (at its sync) or as it is about to be renamed: the new file is removed, the
// book is byte for byte as it was, and qvt ends by that signal.
TEST(Interrupt, DuringAWriteTheBookStaysAsItWas) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "ThreadSanitizer delivers a signal at its next safe point, not at the call";
#endif
    TempDir t;
    int n = 0;
    for (const BookKind kind : {BookKind::Archive, BookKind::Directory}) {
        for (const int sig : kInterrupts) {
            for (const char* at : {"fsync", "rename"}) {
                SCOPED_TRACE(std::string(kind == BookKind::Archive ? "archive" : "directory book") +
                             ", " + signalName(sig) + " at " + at);
                const std::string dir = t.file("case" + std::to_string(n++));
                const std::string book = makeBook(dir, kind);
                const std::string file = replacedFile(book, kind);
                const std::string before = qvttest::readFile(file);
                const std::vector<std::string> names = namesIn(dir);
                const RunResult r = qvtShimmed(
                    {book}, {"QVT_SHIM_SIGNAL=" + std::to_string(sig) + ":" + at + ":.tmp"});
                EXPECT_EQ(r.signal, sig) << "status " << r.status << ", stderr:\n" << r.err;
                EXPECT_TRUE(qvttest::readFile(file) == before);
                EXPECT_EQ(namesIn(dir), names);
                EXPECT_FALSE(contains(r.out, "d.qvd size is"));
            }
        }
    }
}

// The same signals outside a write (while a page is read) end qvt by the
// signal at once, the book as it was; a signal that qvt was started with
// ignored (nohup) stays ignored, and the book is converted.
TEST(Interrupt, OutsideAWrite) {
    TempDir t;
    int n = 0;
    for (const int sig : kInterrupts) {
        for (const bool ignored : {false, true}) {
            SCOPED_TRACE(signalName(sig) + (ignored ? ", ignored" : ""));
            const std::string book =
                makeBook(t.file("case" + std::to_string(n++)), BookKind::Directory);
            const std::vector<std::string> names = namesIn(book);
            RunOptions options;
            if (ignored)
                options.ignoredSignals = {sig};
            const RunResult r = qvtShimmed(
                {book}, {"QVT_SHIM_SIGNAL=" + std::to_string(sig) + ":open:/a.jpg"}, options);
            EXPECT_EQ(namesIn(book), names);
            if (ignored) {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(parseDataFile(qvttest::readFile(book + "/d.qvd")).pageCount, 2);
            } else {
                EXPECT_EQ(r.signal, sig) << "status " << r.status << ", stderr:\n" << r.err;
                EXPECT_EQ(qvttest::readFile(book + "/d.qvd"), "old data file");
            }
        }
    }
}

namespace {

// Starts qvt on book (output to /dev/null, the three signals at their
// default), waits until a temporary file appears in dir, then sends sig.
// Returns the wait status, and in sent whether the signal was sent before qvt
// ended by itself.
int interruptWhenTheNewFileAppears(const std::string& book, const std::string& dir, int sig,
                                   bool& sent) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd)
            dup2(null, fd);
        for (const int s : kInterrupts)
            signal(s, SIG_DFL);
        execl(QVT_BINARY, QVT_BINARY, book.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    sent = false;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        const std::vector<std::string> names = namesIn(dir);
        if (std::any_of(names.begin(), names.end(), [](const std::string& name) {
                return name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
            })) {
            sent = kill(pid, sig) == 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
    }
    return status;
}

} // namespace

// A signal sent from outside while the new archive of a large book (32 MB) is
// being written, many times over: whether it ends qvt (the book then byte for
// byte as before) or comes too late (the book then converted), no file is
// left beside the book.
TEST(Interrupt, SignalsWhileALargeArchiveIsWritten) {
    TempDir t;
    std::string filler(32u << 20, '\0');
    std::mt19937 random(7);
    for (char& c : filler)
        c = static_cast<char>(random());
    const std::string source = t.file("source.zip");
    qvttest::makeZip(source, {{"a.jpg", textPage()}, {"filler.bin", filler}}, false);
    const std::string original = qvttest::readFile(source);
    const std::string dir = t.file("shelf");
    mkdir(dir.c_str(), 0755);
    const std::string book = dir + "/b.zip";
    constexpr int kTrials = 6;
    for (const int sig : kInterrupts) {
        int endedBySignal = 0;
        for (int trial = 0; trial < kTrials; ++trial) {
            SCOPED_TRACE(signalName(sig) + ", trial " + std::to_string(trial));
            qvttest::writeFile(book, original);
            bool sent = false;
            const int status = interruptWhenTheNewFileAppears(book, dir, sig, sent);
            EXPECT_EQ(namesIn(dir), std::vector<std::string>{"b.zip"});
            if (WIFSIGNALED(status)) {
                EXPECT_EQ(WTERMSIG(status), sig);
                EXPECT_TRUE(sent);
                EXPECT_TRUE(qvttest::readFile(book) == original);
                ++endedBySignal;
            } else {
                ASSERT_TRUE(WIFEXITED(status));
                EXPECT_EQ(WEXITSTATUS(status), 0);
                EXPECT_EQ(parseDataFile(intactEntries(book)["d.qvd"]).pageCount, 1);
            }
        }
        // The write takes long enough that the signal can reach it.
        EXPECT_GT(endedBySignal, 0) << signalName(sig);
    }
}

// ---- Data before the first entry ------------------------------------------

namespace {

std::string littleEndian(uint64_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// prefix in front of an archive; with adjusted, the archive's offsets count
// from the start of the file (as a self-extracting archive's do), else from
// the start of the archive (a zip appended to another file).
std::string withPrefix(const std::string& zip, const std::string& prefix, bool adjusted) {
    std::string z = zip;
    if (adjusted) {
        const std::size_t end = endRecord(z);
        std::size_t at = get(z, end + kDirectoryOffset, 4);
        for (uint32_t i = 0; i < get(z, end + kEntriesTotal, 2); ++i) {
            put(z, at + kLocalOffset, 4,
                get(z, at + kLocalOffset, 4) + static_cast<uint32_t>(prefix.size()));
            at += 46 + get(z, at + kNameLength, 2) + get(z, at + kExtraLength, 2) +
                  get(z, at + kCommentLength, 2);
        }
        put(z, end + kDirectoryOffset, 4,
            get(z, end + kDirectoryOffset, 4) + static_cast<uint32_t>(prefix.size()));
    }
    return prefix + z;
}

// The named entry's local header offset (and with sizes, its two sizes
// before it) moved into a zip64 extra field.
std::string withZip64Offset(const std::string& zip, const std::string& name, bool sizes = false) {
    std::string z = zip;
    const std::size_t h = centralHeader(z, name);
    std::string fields;
    if (sizes) {
        fields = littleEndian(get(z, h + kUncompressedSize, 4), 8) +
                 littleEndian(get(z, h + kCompressedSize, 4), 8);
        put(z, h + kUncompressedSize, 4, 0xFFFFFFFFu);
        put(z, h + kCompressedSize, 4, 0xFFFFFFFFu);
    }
    fields += littleEndian(get(z, h + kLocalOffset, 4), 8);
    const std::size_t extra = get(z, h + kExtraLength, 2);
    put(z, h + kLocalOffset, 4, 0xFFFFFFFFu);
    const std::string field = littleEndian(1, 2) + littleEndian(fields.size(), 2) + fields;
    put(z, h + kExtraLength, 2, static_cast<uint32_t>(extra + field.size()));
    z.insert(h + 46 + get(z, h + kNameLength, 2) + extra, field);
    const std::size_t end = endRecord(z);
    put(z, end + kDirectorySize, 4,
        get(z, end + kDirectorySize, 4) + static_cast<uint32_t>(field.size()));
    return z;
}

// A zip64 end record and its locator in front of the end record, which then
// leaves the directory's offset to them.
std::string withZip64End(const std::string& zip) {
    std::string z = zip;
    const std::size_t end = endRecord(z);
    const uint32_t entries = get(z, end + kEntriesTotal, 2);
    std::string record = "PK\x06\x06" + littleEndian(44, 8) + littleEndian(45, 2) +
                         littleEndian(45, 2) + littleEndian(0, 4) + littleEndian(0, 4) +
                         littleEndian(entries, 8) + littleEndian(entries, 8) +
                         littleEndian(get(z, end + kDirectorySize, 4), 8) +
                         littleEndian(get(z, end + kDirectoryOffset, 4), 8);
    const std::string locator =
        "PK\x06\x07" + littleEndian(0, 4) + littleEndian(end, 8) + littleEndian(1, 4);
    put(z, end + kDirectoryOffset, 4, 0xFFFFFFFFu);
    return z.substr(0, end) + record + locator + z.substr(end);
}

// The central headers of the first two entries swapped, so that the
// directory no longer lists the entries in file order.
std::string withDirectoryReordered(const std::string& zip) {
    std::string z = zip;
    const std::size_t end = endRecord(z);
    const std::size_t first = get(z, end + kDirectoryOffset, 4);
    auto length = [&](std::size_t at) {
        return 46 + get(z, at + kNameLength, 2) + get(z, at + kExtraLength, 2) +
               get(z, at + kCommentLength, 2);
    };
    const std::size_t second = first + length(first);
    const std::string a = z.substr(first, length(first));
    const std::string b = z.substr(second, length(second));
    z.replace(first, a.size() + b.size(), b + a);
    return z;
}

const std::string& plainBook() {
    static const std::string bytes = [] {
        TempDir t;
        qvttest::makeZip(t.file("b.zip"), {{"a.jpg", textPage()}, {"b.png", blankPng()}});
        return qvttest::readFile(t.file("b.zip"));
    }();
    return bytes;
}

std::string stub() {
    std::string s(4096, '\0');
    s[0] = 'M';
    s[1] = 'Z';
    return s;
}

} // namespace

// Where the first entry lies, for archives of every layout the reader takes:
// with or without leading data, offsets counted from the file or from the
// archive, zip64 fields, a directory out of file order; -1 for files that
// hold no readable directory.
TEST(DataBeforeFirstEntry, FirstEntryOffset) {
    TempDir t;
    const std::string& z = plainBook();
    const std::string png = blankPng();
    std::string commented = z;
    put(commented, endRecord(commented) + 20, 2, 5);
    commented += "hello";
    const std::string empty = "PK\x05\x06" + std::string(18, '\0');
    struct Case {
        const char* what;
        std::string bytes;
        long long offset;
    } cases[] = {
        {"plain", z, 0},
        {"4 KiB stub, offsets from the file", withPrefix(z, stub(), true), 4096},
        {"4 KiB stub, offsets from the archive", withPrefix(z, stub(), false), 4096},
        {"appended to a PNG", withPrefix(z, png, false), static_cast<long long>(png.size())},
        {"directory out of file order", withDirectoryReordered(z), 0},
        {"zip64 offset field", withZip64Offset(z, "a.jpg"), 0},
        {"zip64 offset field behind a stub", withZip64Offset(withPrefix(z, stub(), true), "a.jpg"),
         4096},
        {"zip64 sizes and offset behind a stub",
         withZip64Offset(withPrefix(z, stub(), true), "a.jpg", true), 4096},
        {"zip64 end record", withZip64End(z), 0},
        {"zip64 end record behind a stub", withZip64End(withPrefix(z, stub(), true)), 4096},
        {"archive comment", commented, 0},
        {"no entries", empty, -1},
        {"not an archive", "not an archive at all, just some text", -1},
        {"cut in half", z.substr(0, z.size() / 2), -1},
        {"empty file", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvttest::writeFile(t.file("x.zip"), c.bytes);
        const int fd = open(t.file("x.zip").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(firstEntryOffset(fd), c.offset);
        close(fd);
    }
}

// An archive with data before its first entry (a self-extracting stub, a zip
// appended to a PNG) is not converted: an error line names it, status 1, the
// file untouched. Archives whose first entry starts the file, in any of the
// layouts above, are converted.
TEST(DataBeforeFirstEntry, ArchiveIsNotRewritten) {
    TempDir t;
    const std::string& z = plainBook();
    struct Case {
        const char* what;
        std::string bytes;
        bool refused;
    } cases[] = {
        {"zip appended to a PNG", withPrefix(z, blankPng(), false), true},
        {"4 KiB MZ stub, offsets from the file", withPrefix(z, stub(), true), true},
        {"4 KiB MZ stub, offsets from the archive", withPrefix(z, stub(), false), true},
        {"stub and a zip64 offset field", withZip64Offset(withPrefix(z, stub(), true), "a.jpg"),
         true},
        {"plain", z, false},
        {"zip64 offset field", withZip64Offset(z, "a.jpg"), false},
        {"directory out of file order", withDirectoryReordered(z), false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = t.file("case" + std::to_string(n++));
        mkdir(dir.c_str(), 0755);
        const std::string book = dir + "/b.zip";
        qvttest::writeFile(book, c.bytes);
        const RunResult r = qvt({"-v", book});
        ASSERT_TRUE(endedByItself(r));
        if (c.refused) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "qvt: error: \"" + book +
                                 "\" has a stub or other data before its first entry; nothing "
                                 "converted\n");
            EXPECT_EQ(r.out, "processing \"" + book + "\"\n");
            EXPECT_TRUE(qvttest::readFile(book) == c.bytes);
            EXPECT_EQ(namesIn(dir), std::vector<std::string>{"b.zip"});
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(parseDataFile(intactEntries(book)["d.qvd"]).pageCount, 2);
        }
    }
}

// The writer checks again what the listing checked: an archive that gained
// leading data after it was listed is not rewritten either.
TEST(DataBeforeFirstEntry, WriterRefusesToo) {
    TempDir t;
    for (const bool adjusted : {true, false}) {
        SCOPED_TRACE(adjusted ? "offsets from the file" : "offsets from the archive");
        const std::string book = t.file("b.zip");
        const std::string bytes = withPrefix(plainBook(), stub(), adjusted);
        qvttest::writeFile(book, bytes);
        std::string error;
        EXPECT_FALSE(writeToZipFile(book.c_str(), "d.qvd", "data", 4, &error));
        EXPECT_EQ(error, "a stub or other data lies before its first entry");
        EXPECT_TRUE(qvttest::readFile(book) == bytes);
        EXPECT_EQ(namesIn(t.path()), std::vector<std::string>{"b.zip"});
    }
}

// ---- An honest exit status ------------------------------------------------

// A book argument that cannot be read at all makes the status 1, also when
// the books after it are converted.
TEST(HonestStatus, AnUnreadableBookMakesTheStatusOne) {
    const bool drop = geteuid() == 0 && !findProgram("setpriv").empty();
    if (geteuid() == 0 && !drop)
        GTEST_SKIP() << "running as root without setpriv: a closed directory opens for root";
    TempDir t;
    chmod(t.path().c_str(), 0755);
    const std::string good = makeBook(t.file("good"), BookKind::Directory, false);
    chmod(good.c_str(), 0777);
    for (const std::string& page : {good + "/a.jpg", good + "/b.png"})
        chmod(page.c_str(), 0644);
    const std::string closed = t.file("closed");
    mkdir(closed.c_str(), 0000);
    qvttest::writeFile(t.file("notes.txt"), "not a book");
    qvttest::writeFile(t.file("stub.zip"), withPrefix(plainBook(), stub(), true));
    chmod(t.file("stub.zip").c_str(), 0666);
    struct Case {
        const char* what;
        std::string book;
        std::string says;
    } cases[] = {
        {"a path that is not there", t.file("missing"), "No such file or directory"},
        {"a file that is neither", t.file("notes.txt"), "is neither a zip archive nor a directory"},
        {"a directory that cannot be opened", closed, "Permission denied"},
        {"an archive with a stub", t.file("stub.zip"), "has a stub or other data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink((good + "/d.qvd").c_str());
        const RunResult r = qvt({c.book, good}, {}, drop);
        ASSERT_TRUE(endedByItself(r));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
        EXPECT_TRUE(contains(r.out, good + " ") && contains(r.out, "d.qvd size is")) << r.out;
        EXPECT_EQ(parseDataFile(qvttest::readFile(good + "/d.qvd")).pageCount, 2);
    }
}

// A page that the sampling pass drew is read once: the sample's image of it
// goes to its worker. Every open of its file after the first fails, and the
// book converts as it does without the failure (both pages of the book are
// drawn in a fresh process).
TEST(HonestStatus, ADrawnPageIsReadOnce) {
    TempDir t;
    const std::string plain = makeBook(t.file("plain"), BookKind::Directory, false);
    const RunResult expected = qvtShimmed({"-v", plain}, {});
    ASSERT_EQ(expected.status, 0) << expected.err;
    const std::string expectedData = qvttest::readFile(plain + "/d.qvd");
    int n = 0;
    for (const char* page : {"/a.jpg", "/b.png"}) {
        SCOPED_TRACE(page);
        const std::string book =
            makeBook(t.file("case" + std::to_string(n++)), BookKind::Directory, false);
        const RunResult r =
            qvtShimmed({"-v", book}, {"QVT_SHIM_FAIL=5:open:" + std::string(page) + ":1"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::string out = r.out;
        for (std::size_t at; (at = out.find(book)) != std::string::npos;)
            out.replace(at, book.size(), plain);
        EXPECT_EQ(out, expected.out);
        EXPECT_EQ(qvttest::readFile(book + "/d.qvd"), expectedData);
    }
}

// A page that the system keeps from loading (too many open files, no memory,
// an I/O error, at the open or the read of a page file or of the archive):
// its reason and the page on standard error, the data file written as ever
// (that page empty), and status 1. A reason that is the book's own (a page
// the user may not read) makes no status 1.
TEST(HonestStatus, PagesTheSystemKeptFromLoading) {
    TempDir t;
    struct Case {
        const char* what;
        BookKind kind;
        std::string fail; // QVT_SHIM_FAIL: errno, call, path part, calls that pass first
        std::string says; // on standard error, after the book's path
        int status;
    } cases[] = {
        {"open: too many open files", BookKind::Directory, "24:open:/a.jpg:0",
         "/a.jpg\": Too many open files", 1},
        {"open: too many files in the system", BookKind::Directory, "23:open:/a.jpg:0",
         "/a.jpg\": Too many open files in system", 1},
        {"open: no memory", BookKind::Directory, "12:open:/a.jpg:0",
         "/a.jpg\": Cannot allocate memory", 1},
        {"open: I/O error", BookKind::Directory, "5:open:/a.jpg:0", "/a.jpg\": Input/output error",
         1},
        {"read: I/O error", BookKind::Directory, "5:read:/a.jpg:0", "/a.jpg\": Input/output error",
         1},
        {"open: permission denied", BookKind::Directory, "13:open:/a.jpg:0",
         "/a.jpg\": Permission denied", 0},
        {"archive open: too many open files", BookKind::Archive, "24:fopen:/b.zip:1",
         "\" for page \"a.jpg\": Too many open files", 1},
        {"archive open: I/O error", BookKind::Archive, "5:fopen:/b.zip:1",
         "\" for page \"b.png\": Input/output error", 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string book = makeBook(t.file("case" + std::to_string(n++)), c.kind, false);
        const RunResult r = qvtShimmed({"-v", book}, {"QVT_SHIM_FAIL=" + c.fail});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(contains(r.err, book + c.says)) << r.err;
        EXPECT_TRUE(contains(r.out, "a.jpg an illustration or picture\n")) << r.out;
        const std::string data = c.kind == BookKind::Archive ? intactEntries(book)["d.qvd"]
                                                             : qvttest::readFile(book + "/d.qvd");
        const qvttest::Qvd qvd = parseDataFile(data);
        ASSERT_EQ(qvd.pages.size(), 2u);
        EXPECT_FALSE(qvd.pages[0].hasCells);
    }
}
