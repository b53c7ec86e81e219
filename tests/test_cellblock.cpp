// Cell records and the cell block: short/long records, stacked one- and
// three-byte forms, and the CRLF put in front of a page's cells.
#include <gtest/gtest.h>

#include "page/qLTPage.h"
#include "testsupport.h"

using qLT::qLTChar;
using qLT::qLTPage;

namespace {

// Where char is signed, a stored 0xC0 would read as a negative number and differ from the literal
// 0xC0, so block bytes are converted before they are compared.
std::vector<unsigned char> bytes(const std::vector<char>& v) {
    return std::vector<unsigned char>(v.begin(), v.end());
}

std::vector<unsigned char> blockOf(const std::vector<qLTChar>& cells) {
    qLTPage page;
    page.chars = cells;
    return bytes(page.dumpChars());
}

qLTChar glyph(int x, int y, int w, int h) {
    return qLTChar(x, y, w, h, qLT::kindGlyph);
}

// The ten-byte record of glyph(100, 500, 40, 40): its length, its flags, then x, y, width and
// height as 16-bit values, low byte first, so 500 = 0x01F4 is stored as F4 01.
const std::vector<unsigned char> kFirstRecord = {0x0A, 0xC0, 100, 0, 0xF4, 0x01, 40, 0, 40, 0};

} // namespace

TEST(CellRecord, FlagBytesOfNewCells) {
    const struct {
        int kind;
        unsigned char flag;
    } cases[] = {{qLT::kindGlyph, 0xC0},
                 {qLT::kindSpace, 0xC1},
                 {qLT::kindCrlf, 0xC2},
                 {qLT::kindPicture, 0xC3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind);
        EXPECT_EQ(qLTChar(1, 2, 3, 4, c.kind).flags(), c.flag);
    }
    // The three marks add 0x20, 0x10 and 0x08 to the 0xC0 of a new glyph, which gives 0xF8 without
    // touching the kind in the low bits.
    qLTChar all = glyph(0, 0, 1, 1);
    all.punctMark = 1;
    all.openBracket = 1;
    all.closeBracket = 1;
    EXPECT_EQ(all.flags(), 0xF8);
}

TEST(CellRecord, ShortAndLongRecords) {
    qLTChar pic(300, -2, 640, 258, qLT::kindPicture);
    // Room for the long record, the larger of the two forms that dump writes here.
    char out[20];
    ASSERT_EQ(pic.dump(out), 10);
    EXPECT_EQ(
        std::vector<unsigned char>(out, out + 10),
        (std::vector<unsigned char>{0x0A, 0xC3, 0x2C, 0x01, 0xFE, 0xFF, 0x80, 0x02, 0x02, 0x01}));
    // One nonzero spacing field is enough for the 20-byte form, and the first byte follows the
    // length: 0x0A becomes 0x14. Negative values are two's complement, so -1 fills bytes 18 and 19
    // with 0xFF.
    pic.spaceRight = -1;
    ASSERT_EQ(pic.dump(out), 20);
    EXPECT_EQ(
        std::vector<unsigned char>(out, out + 20),
        (std::vector<unsigned char>{0x14, 0xC3, 0x2C, 0x01, 0xFE, 0xFF, 0x80, 0x02, 0x02, 0x01,
                                    0,    0,    0,    0,    0,    0,    0,    0,    0xFF, 0xFF}));
    // Back to zero, so the long form below is owed to the other three fields alone. They sit at
    // bytes 12, 14 and 16.
    pic.spaceRight = 0;
    pic.spaceAbove = 0x1234;
    pic.spaceBelow = 5;
    pic.leftOffset = -3;
    ASSERT_EQ(pic.dump(out), 20);
    EXPECT_EQ(static_cast<unsigned char>(out[12]), 0x34);
    EXPECT_EQ(static_cast<unsigned char>(out[13]), 0x12);
    EXPECT_EQ(static_cast<unsigned char>(out[14]), 5);
    EXPECT_EQ(static_cast<unsigned char>(out[16]), 0xFD);
    EXPECT_EQ(static_cast<unsigned char>(out[17]), 0xFF);
}

TEST(CellBlock, EmptyPage) {
    qLTPage page;
    EXPECT_TRUE(page.dumpChars().empty());
    // Even with a pitch set, a page without cells gets no CRLF, so its block stays empty.
    page.charPitch = 30.0;
    page.addCrlfToTop();
    EXPECT_TRUE(page.chars.empty());
}

// A stacked cell leaves out x, y and width, which the reader takes from the cell above. With
// default flags it is one byte, 0x80 | height, so 40 gives 0xA8. Other flags need three bytes:
// length 3, flags, height.
TEST(CellBlock, StackedSecondCellForms) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*mark)(qLTChar&);
        std::vector<unsigned char> tail;
    };
    const Case cases[] = {
        {"plain", [](qLTChar&) {}, {0xA8}},
        {"closeBracket", [](qLTChar& c) { c.closeBracket = 1; }, {0x03, 0xC8, 0x28}},
        {"usesUpper clear", [](qLTChar& c) { c.usesUpper = 0; }, {0x03, 0x80, 0x28}},
        {"both uses clear",
         [](qLTChar& c) {
             c.usesUpper = 0;
             c.usesLower = 0;
         },
         {0x03, 0x00, 0x28}},
        {"punctMark", [](qLTChar& c) { c.punctMark = 1; }, {0x03, 0xE0, 0x28}},
        {"openBracket", [](qLTChar& c) { c.openBracket = 1; }, {0x03, 0xD0, 0x28}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Its top, 460 + 40, meets the first cell's y of 500, and x and width agree, so only the
        // flags decide between the two stacked forms.
        qLTChar second = glyph(100, 460, 40, 40);
        c.mark(second);
        std::vector<unsigned char> expect = kFirstRecord;
        expect.insert(expect.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(blockOf({glyph(100, 500, 40, 40), second}), expect) << c.what;
    }
}

// Each unstacked row breaks one condition: a height that fits seven bits, a glyph on both sides,
// equal x and width, or edges that meet exactly. The heights of the two cells may differ, as 30
// above 127 shows.
TEST(CellBlock, StackingConditions) {
    struct Case {
        const char* what;
        qLTChar prev;
        qLTChar cell;
        bool stacked;
    };
    // Both have the box of a glyph that would allow stacking, so the kind alone prevents it.
    const qLTChar space(100, 500, 40, 40, qLT::kindSpace);
    const qLTChar crlf(100, 500, 40, 40, qLT::kindCrlf);
    const Case cases[] = {
        {"height 127", glyph(10, 500, 20, 30), glyph(10, 373, 20, 127), true},
        {"height 128", glyph(10, 500, 20, 30), glyph(10, 372, 20, 128), false},
        {"below a space", space, glyph(100, 460, 40, 40), false},
        {"below a CRLF", crlf, glyph(100, 460, 40, 40), false},
        {"other width", glyph(100, 500, 41, 40), glyph(100, 460, 40, 40), false},
        {"other x", glyph(101, 500, 40, 40), glyph(100, 460, 40, 40), false},
        {"one-row gap", glyph(100, 500, 40, 40), glyph(100, 459, 40, 40), false},
        {"overlap", glyph(100, 500, 40, 40), glyph(100, 461, 40, 40), false},
        {"space below glyph", glyph(100, 500, 40, 40), qLTChar(100, 460, 40, 40, qLT::kindSpace),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<unsigned char> block = blockOf({c.prev, c.cell});
        // A full record plus one stacked byte is 11 bytes; two full records are 20.
        EXPECT_EQ(block.size(), c.stacked ? 11u : 20u) << c.what;
        if (c.stacked) {
            EXPECT_EQ(block.back(), static_cast<unsigned char>(0x80 | c.cell.height)) << c.what;
        }
    }
}

TEST(CellBlock, FirstCellNeverStacked) {
    EXPECT_EQ(blockOf({glyph(100, 500, 40, 40)}), kFirstRecord);
}

TEST(CellBlock, ChainComparesWithCellBefore) {
    // Each cell is compared with the one directly before it, stacked or not.
    const std::vector<qLTChar> cells = {glyph(100, 500, 40, 40), glyph(100, 460, 40, 40),
                                        glyph(100, 430, 40, 30), glyph(100, 400, 41, 30)};
    // The third cell meets the second (430 + 30 = 460), not the first, and still stacks as 0x80 |
    // 30 = 0x9E. The fourth also touches its predecessor, but its width of 41 forces a full
    // record.
    std::vector<unsigned char> expect = kFirstRecord;
    expect.push_back(0xA8);
    expect.push_back(0x9E);
    const std::vector<unsigned char> last = {0x0A, 0xC0, 100, 0, 0x90, 0x01, 41, 0, 30, 0};
    expect.insert(expect.end(), last.begin(), last.end());
    EXPECT_EQ(blockOf(cells), expect);
}

// One block mixes every form: full records for the CRLF, the first glyph and the space, a one-byte
// and a three-byte stacked glyph, and a long picture record, 54 bytes in all.
TEST(CellBlock, ReaderRoundTrip) {
    std::vector<qLTChar> cells = {qLTChar(0, 0, 30, 30, qLT::kindCrlf), glyph(900, 1500, 30, 30),
                                  glyph(900, 1470, 30, 30), glyph(900, 1440, 30, 30),
                                  qLTChar(900, 1410, 30, 30, qLT::kindSpace)};
    // Flags other than 0xC0 push this stacked cell into the three-byte form.
    cells[3].punctMark = 1;
    cells[3].usesLower = 0;
    qLTChar pic(200, 300, 400, 500, qLT::kindPicture);
    pic.spaceAbove = 12;
    pic.leftOffset = -7;
    cells.push_back(pic);
    qLTPage page;
    page.chars = cells;
    const std::vector<char> block = page.dumpChars();
    std::vector<qLTChar> back;
    ASSERT_TRUE(qvttest::decodeCellBlock(std::string(block.begin(), block.end()), back));
    ASSERT_EQ(back.size(), cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        char a[20], b[20];
        const int na = cells[i].dump(a);
        // The cells are compared through their own records, which stand alone and don't depend on
        // stacking. The lengths must agree first, since the next line reads na bytes from both
        // buffers.
        ASSERT_EQ(back[i].dump(b), na) << i;
        EXPECT_EQ(std::string(a, na), std::string(b, na)) << i;
    }
}

TEST(CellBlock, AddCrlfToTop) {
    qLTPage page;
    // The fraction shows that the CRLF cell's size is the pitch cut down, 23, and not rounded to
    // 24.
    page.charPitch = 23.9;
    page.chars.push_back(glyph(10, 20, 30, 40));
    page.addCrlfToTop();
    ASSERT_EQ(page.chars.size(), 2u);
    // Taken only after the insertion, which may move the vector's elements.
    const qLTChar& c = page.chars[0];
    EXPECT_EQ(c.kind, qLT::kindCrlf);
    EXPECT_EQ(c.width, 23);
    EXPECT_EQ(c.height, 23);
    const std::vector<unsigned char> block = bytes(page.dumpChars());
    EXPECT_EQ(std::vector<unsigned char>(block.begin(), block.begin() + 10),
              (std::vector<unsigned char>{0x0A, 0xC2, 0, 0, 0, 0, 23, 0, 23, 0}));
}
