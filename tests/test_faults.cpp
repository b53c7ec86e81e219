// Bad books and failing surroundings: qvt neither crashes nor hangs, says what
// went wrong, and loses nothing that was there before.
//
// Each case runs the qvt program under a watchdog (timeout -s KILL), so that a
// hang fails the case instead of the suite. Cases that need what a machine may
// not give (a tmpfs mount, another user than root) are skipped with a reason.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <thread>

#include <zip.h>

#include "converter/qLTDumpPagesBook.h"
#include "converter/qLTDumpPagesRecord.h"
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
// a path that is not there. One error line, no data file, the file untouched.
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
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.out, "processing \"" + path + "\"\n") << c.name;
        EXPECT_EQ(r.err, "qvt: error: \"" + path +
                             "\" is neither a zip archive nor a directory; nothing converted\n")
            << c.name;
        EXPECT_EQ(qvttest::readFile(path), c.bytes) << c.name;
    }
    const RunResult missing = qvt({t.file("missing")});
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
