// The data file: page records, header and page count, scramble, limits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>

#include "converter/qLTDumpPages.h"
#include "converter/qLTDumpPagesRecord.h"
#include "testsupport.h"

using qLT::qLTChar;
using qLT::qLTPage;

namespace {

// Reads the low byte first. The casts matter where char is signed: the bytes FB FF must give
// 0xFFFB, while a sign-extended FB would set all the higher bits. There is no bounds check, so at
// + 1 has to lie inside the buffer.
int u16(const std::vector<char>& b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}

// Copied with memcpy because the offset need not be aligned for a double. The value is taken in
// the machine's own byte order.
double f64(const std::vector<char>& b, std::size_t at) {
    double v;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}

} // namespace

TEST(PageRecord, WithoutCells) {
    qLTPage page;
    page.textTop = 1700;
    page.textBottom = 90;
    page.charPitch = 31.0;
    std::vector<char> buf;
    EXPECT_FALSE(qLT::appendPageRecord(buf, page, -0.0025, "scans/a.jpg"));
    // The fixed 28 bytes are two doubles (16), four 16-bit numbers (8), the name length (2) and
    // the block length (2). The name adds 6.
    ASSERT_EQ(buf.size(), 28u + 6u);
    EXPECT_EQ(f64(buf, 0), -0.0025);
    // A page that has no image gets width and height 0; the record keeps its layout.
    EXPECT_EQ(u16(buf, 8), 0);
    EXPECT_EQ(u16(buf, 10), 0);
    EXPECT_EQ(u16(buf, 12), 1700);
    EXPECT_EQ(u16(buf, 14), 90);
    EXPECT_EQ(f64(buf, 16), 31.0);
    EXPECT_EQ(u16(buf, 24), 6);
    // The stored name ends in a zero that its length counts. The explicit 6 is needed on the
    // expected side too, since a plain literal would stop at that zero.
    EXPECT_EQ(std::string(buf.data() + 26, 6), std::string("a.jpg\0", 6));
    EXPECT_EQ(u16(buf, 32), 0);
}

TEST(PageRecord, WithFuriganaAndCells) {
    qLTPage page;
    page.image = std::make_unique<qLT::qLTImage>(1200, 1800);
    page.charPitch = 40.0;
    // Each box is written as five 16-bit numbers, so two boxes make the 20 bytes expected below.
    page.furigana.push_back({10, 20, 30, 40, -1});
    page.furigana.push_back({-5, 6, 7, 8, -1});
    // The record is 30 + L + F + K bytes and its block length 2 + F + K.
    page.chars.push_back(qLTChar(100, 500, 40, 40));
    page.chars.push_back(qLTChar(100, 460, 40, 40));
    const std::vector<char> block = page.dumpChars();
    ASSERT_EQ(block.size(), 11u);
    std::vector<char> buf;
    EXPECT_TRUE(qLT::appendPageRecord(buf, page, 0.0, "p001.jpg"));
    const std::size_t L = 9;
    ASSERT_EQ(buf.size(), 30 + L + 20 + 11);
    EXPECT_EQ(u16(buf, 8), 1200);
    EXPECT_EQ(u16(buf, 10), 1800);
    EXPECT_EQ(u16(buf, 24), static_cast<int>(L));
    EXPECT_EQ(u16(buf, 26 + L), 2 + 20 + 11);
    EXPECT_EQ(u16(buf, 28 + L), 20);
    // Negative numbers are stored modulo 65536: -5 becomes 65531, which is 0xFFFB, and -1 becomes
    // 0xFFFF.
    const std::vector<int> boxes = {10, 20, 30, 40, 0xFFFF, 0xFFFB, 6, 7, 8, 0xFFFF};
    for (std::size_t k = 0; k < boxes.size(); ++k)
        EXPECT_EQ(u16(buf, 30 + L + 2 * k), boxes[k]) << k;
    EXPECT_EQ(std::vector<char>(buf.begin() + 30 + L + 20, buf.end()), block);
}

// The block length is a 16-bit field, so a block over 65535 bytes cannot be described. The page
// still gets a record, in the same form as a page without cells, so that records and page count
// stay in step; a message names the page.
TEST(PageRecord, BlockTooLongIsWrittenWithoutCells) {
    qLTPage page;
    for (int i = 0; i < 6600; ++i)
        page.chars.push_back(qLTChar(i % 1000, 2 * i, 10, 1, qLT::kindSpace));
    std::vector<char> buf;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(qLT::appendPageRecord(buf, page, 0.0, "big.jpg"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("big.jpg"), std::string::npos);
    EXPECT_EQ(buf.size(), 28u + 8u);
    EXPECT_EQ(u16(buf, 26 + 8), 0);
}

TEST(PageName, AfterLastSlash) {
    EXPECT_EQ(qLT::pageName("scans/p001.jpg"), "p001.jpg");
    EXPECT_EQ(qLT::pageName("a/b/c.png"), "c.png");
    EXPECT_EQ(qLT::pageName("p.jpg"), "p.jpg");
    EXPECT_EQ(qLT::pageName("dir/"), "");
}

TEST(Scramble, KeyIndexDependsOnLength) {
    const char* key = "ABCDEFGHIJKLMNOP";
    // Over zero bytes the scramble shows the key letters themselves. The key index is position
    // plus length, modulo 16: at position 2, length 48 gives 50 % 16 = 2, 'C', and length 49 gives
    // 51 % 16 = 3, 'D'. As 48 is a multiple of 16, it alone would not reveal that the length
    // counts.
    for (std::size_t n : {48u, 49u}) {
        SCOPED_TRACE(testing::Message() << "length " << n);
        std::vector<char> buf(n, 0);
        qLT::scrambleBuffer(buf, key);
        EXPECT_EQ(buf[0], 0);
        EXPECT_EQ(buf[1], 0);
        EXPECT_EQ(buf[2], key[(2 + n) % 16]);
        EXPECT_EQ(buf[n - 1], key[(n - 1 + n) % 16]);
    }
    std::vector<char> n48(48, 0), n49(49, 0);
    qLT::scrambleBuffer(n48, key);
    qLT::scrambleBuffer(n49, key);
    EXPECT_EQ(n48[2], 'C');
    EXPECT_EQ(n48[47], 'P');
    EXPECT_EQ(n49[2], 'D');
}

TEST(Scramble, IsItsOwnInverse) {
    std::vector<char> buf;
    // 37 is odd, so the products run through all 256 byte values before they repeat, and 300 steps
    // cover them.
    for (int i = 0; i < 300; ++i)
        buf.push_back(static_cast<char>(i * 37));
    const std::vector<char> orig = buf;
    qLT::scrambleBuffer(buf, qLT::xorKey());
    EXPECT_NE(buf, orig);
    qLT::scrambleBuffer(buf, qLT::xorKey());
    EXPECT_EQ(buf, orig);
}

TEST(XorKey, IsSixteenCapitals) {
    const std::string key = qLT::xorKey();
    // The scramble takes its index modulo 16, so a shorter key would be read past its end.
    ASSERT_EQ(key.size(), 16u);
    for (char c : key)
        EXPECT_TRUE(c >= 'A' && c <= 'Z') << key;
}

TEST(DumpPages, EmptyBookWritesNothing) {
    qvttest::TempDir dir;
    testing::internal::CaptureStdout();
    verbose = 1;
    EXPECT_TRUE(qLT::qLTDumpPages("empty", nullptr, {}, dir.file("d.qvd")));
    // The flag is global, so it is put back for the tests that run after this one in the same
    // process.
    verbose = 0;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "processing \"empty\"\n");
    EXPECT_EQ(qvttest::readFile(dir.file("d.qvd")), "");
}

TEST(DumpPages, TooManyPagesIsRefused) {
    qvttest::TempDir dir;
    // 65536 is the first count that no longer fits in 16 bits. The refusal has to come before any
    // output: no summary is printed and no file is created.
    const std::vector<std::string> pages(65536, dir.path() + "/p.jpg");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(qLT::qLTDumpPages("huge", nullptr, pages, dir.file("d.qvd")));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("65536 pages"), std::string::npos) << err;
    EXPECT_NE(access(dir.file("d.qvd").c_str(), F_OK), 0);
}

TEST(DumpPages, OverlongPageNameIsRefused) {
    qvttest::TempDir dir;
    // The first name is fine and the second too long, so the missing file below shows that all
    // names are checked before anything is written.
    const std::vector<std::string> pages = {dir.path() + "/a.jpg",
                                            dir.path() + "/" + std::string(65535, 'n') + ".jpg"};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(qLT::qLTDumpPages("long", nullptr, pages, dir.file("d.qvd")));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("page name"), std::string::npos);
    EXPECT_NE(access(dir.file("d.qvd").c_str(), F_OK), 0);
}

TEST(DumpPages, LongestNameFits) {
    qvttest::TempDir dir;
    // With its closing zero the name takes 65535 bytes, the most that the 16-bit name length can
    // hold. No such page file exists, yet the page must still get its record.
    const std::string name = std::string(65534 - 4, 'n') + ".jpg";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The result is kept and checked only after both captures have ended, because a fatal check
    // before that would leave the test with its output still captured.
    const bool ok =
        qLT::qLTDumpPages("fits", nullptr, {dir.path() + "/" + name}, dir.file("d.qvd"));
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok);
    qvttest::Qvd qvd;
    std::string why;
    ASSERT_TRUE(qvttest::parseQvd(
        qvttest::unscramble(qvttest::readFile(dir.file("d.qvd")), qLT::xorKey()), qvd, &why))
        << why;
    ASSERT_EQ(qvd.pages.size(), 1u);
    EXPECT_EQ(qvd.pages[0].name, name);
}
