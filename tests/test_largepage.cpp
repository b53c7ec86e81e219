// A very large page converts within the memory bound of 40 bytes per page
// pixel, and a page that finds no memory left is written without cells.
//
// The bound is enforced, not measured: qvt runs under an address-space limit
// (prlimit --as), so going over it makes an allocation fail. Sanitizer builds
// reserve terabytes of address space and are skipped; bench/bigpages.sh
// reports the peak memory itself.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "converter/qLTDumpPagesRecord.h"
#include "pagegen.h"
#include "testsupport.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QVT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QVT_SANITIZED 1
#endif
#endif

using qvttest::RunResult;
using qvttest::TempDir;

namespace {

constexpr long long kBytesPerPixel = 40;

// The directory book's d.qvd, parsed.
::testing::AssertionResult readQvd(const std::string& book, qvttest::Qvd& qvd) {
    std::string why;
    if (qvttest::parseQvd(qvttest::unscramble(qvttest::readFile(book + "/d.qvd"), qLT::xorKey()),
                          qvd, &why))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why;
}

// qvt -v on the book under an address-space limit of the given bytes.
RunResult qvtWithin(long long bytes, const std::string& book) {
    return qvttest::runProgram("/usr/bin/prlimit",
                               {"--as=" + std::to_string(bytes), QVT_BINARY, "-v", book});
}

} // namespace

// One 8000 x 12000 grey page, slightly tilted (so it is analysed, turned and
// analysed again): a text page within 40 bytes per pixel; with a quarter of
// that, not enough memory for the raster: the page is written without cells,
// an error line says so, and the exit status tells the user to run again.
TEST(LargePage, ConvertsWithinFortyBytesPerPixel) {
#ifdef QVT_SANITIZED
    GTEST_SKIP() << "sanitizer builds reserve more address space than any limit allows";
#endif
    if (access("/usr/bin/prlimit", X_OK) != 0)
        GTEST_SKIP() << "no /usr/bin/prlimit";
    pagegen::PageSpec spec;
    spec.width = 8000;
    spec.height = 12000;
    spec.tilt = 0.01;
    spec.seed = 2;
    spec.furigana = true;
    TempDir t;
    const std::string book = t.file("book");
    mkdir(book.c_str(), 0755);
    qvttest::writeFile(book + "/p001.jpg", pagegen::encodePage(pagegen::renderPage(spec),
                                                               pagegen::Encoding::GreyJpeg, 85));
    const long long pixels = 8000LL * 12000LL;

    const RunResult r = qvtWithin(kBytesPerPixel * pixels, book);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(" 1 text page(s), 0 illustlation page(s)"), std::string::npos) << r.out;
    qvttest::Qvd qvd;
    ASSERT_TRUE(readQvd(book, qvd));
    ASSERT_EQ(qvd.pages.size(), 1u);
    EXPECT_EQ(qvd.pages[0].imageWidth, 8000);
    EXPECT_GT(qvd.pages[0].cells.size(), 300u); // the page's text, line by line
    EXPECT_NE(qvd.pages[0].tiltCorrection, 0.0);

    const RunResult starved = qvtWithin(kBytesPerPixel / 4 * pixels, book);
    EXPECT_EQ(starved.status, 1) << starved.err;
    EXPECT_NE(starved.err.find("not enough memory to analyse page \"" + book + "/p001.jpg\""),
              std::string::npos)
        << starved.err;
    EXPECT_NE(starved.out.find("p001.jpg an illustration or picture"), std::string::npos)
        << starved.out;
}

namespace {

// A memory cgroup made below this process's own, removed when destroyed;
// dir is empty when the machine gives none to this user (no cgroup file
// system, or no right to make a group or set its limit).
class ChildCgroup {
  public:
    explicit ChildCgroup(long long limitBytes) {
        const std::string self = qvttest::readFile("/proc/self/cgroup");
        std::istringstream lines(self);
        for (std::string line; std::getline(lines, line) && dir_.empty();) {
            const std::size_t a = line.find(':');
            const std::size_t b = line.find(':', a + 1);
            if (a == std::string::npos || b == std::string::npos)
                continue;
            const std::string controllers = line.substr(a + 1, b - a - 1);
            const std::string path = line.substr(b + 1);
            if (controllers == "memory")
                tryMake("/sys/fs/cgroup/memory" + path, "memory.limit_in_bytes", limitBytes);
            else if (line.compare(0, 3, "0::") == 0)
                tryMake("/sys/fs/cgroup" + path, "memory.max", limitBytes);
        }
    }
    ~ChildCgroup() {
        if (!dir_.empty())
            rmdir(dir_.c_str());
    }
    const std::string& dir() const { return dir_; }

  private:
    void tryMake(std::string parent, const char* limitFile, long long limitBytes) {
        while (parent.size() > 1 && parent.back() == '/')
            parent.pop_back();
        const std::string dir = parent + "/qvt-test-" + std::to_string(getpid());
        if (mkdir(dir.c_str(), 0755) != 0)
            return;
        std::FILE* f = std::fopen((dir + "/" + limitFile).c_str(), "w");
        const bool set = f != nullptr && std::fprintf(f, "%lld\n", limitBytes) > 0;
        const bool closed = f != nullptr && std::fclose(f) == 0;
        if (set && closed)
            dir_ = dir;
        else
            rmdir(dir.c_str());
    }

    std::string dir_;
};

} // namespace

// Ten 6000 x 6000 white pages need about 4.7 GB at once on ten workers; in a
// memory cgroup of 1 GiB the kernel would kill qvt. The budget read from the
// cgroup admits one page at a time, and the book converts.
TEST(LargePage, TenLargePagesConvertInASmallMemoryCgroup) {
#ifdef QVT_SANITIZED
    GTEST_SKIP() << "sanitizer builds take several times the memory the budget counts";
#endif
    constexpr long long kLimit = 1LL << 30;
    ChildCgroup cgroup(kLimit);
    if (cgroup.dir().empty())
        GTEST_SKIP() << "no memory cgroup can be made here";
    TempDir t;
    const std::string book = t.file("white");
    mkdir(book.c_str(), 0755);
    const int side = 6000;
    const std::string page = qvttest::encodeJpeg(
        side, side, 1, std::vector<uint8_t>(static_cast<std::size_t>(side) * side, 255));
    for (int i = 1; i <= 10; ++i)
        qvttest::writeFile(book + "/p" + std::to_string(10 + i) + ".jpg", page);
    const RunResult r =
        qvttest::runProgram("/bin/sh", {"-c", "echo $$ > \"$0/cgroup.procs\" && exec \"$1\" \"$2\"",
                                        cgroup.dir(), QVT_BINARY, book});
    ASSERT_EQ(r.status, 0) << "killed or failed in the cgroup: " << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(" 0 text page(s), 10 illustlation page(s)"), std::string::npos) << r.out;
    qvttest::Qvd qvd;
    ASSERT_TRUE(readQvd(book, qvd));
    ASSERT_EQ(qvd.pages.size(), 10u);
    for (const qvttest::QvdPage& p : qvd.pages)
        EXPECT_EQ(p.imageWidth, side) << p.name;
}
