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

// qvt -v on the book under an address-space limit of the given bytes.
RunResult qvtWithin(long long bytes, const std::string& book) {
    return qvttest::runProgram("/usr/bin/prlimit",
                               {"--as=" + std::to_string(bytes), QVT_BINARY, "-v", book});
}

} // namespace

// One 8000 x 12000 grey page, slightly tilted (so it is analysed, turned and
// analysed again): a text page within 40 bytes per pixel; with a quarter of
// that, not enough memory for the raster: the page is written without cells,
// an error line says so, and qvt ends normally.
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
    std::string why;
    ASSERT_TRUE(qvttest::parseQvd(
        qvttest::unscramble(qvttest::readFile(book + "/d.qvd"), qLT::xorKey()), qvd, &why))
        << why;
    ASSERT_EQ(qvd.pages.size(), 1u);
    EXPECT_EQ(qvd.pages[0].imageWidth, 8000);
    EXPECT_GT(qvd.pages[0].cells.size(), 300u); // the page's text, line by line
    EXPECT_NE(qvd.pages[0].tiltCorrection, 0.0);

    const RunResult starved = qvtWithin(kBytesPerPixel / 4 * pixels, book);
    EXPECT_EQ(starved.status, 0) << starved.err;
    EXPECT_NE(starved.err.find("not enough memory to analyse page \"" + book + "/p001.jpg\""),
              std::string::npos)
        << starved.err;
    EXPECT_NE(starved.out.find("p001.jpg an illustration or picture"), std::string::npos)
        << starved.out;
}
