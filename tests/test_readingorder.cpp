// The reading-order stream on rendered pages: glyph cells against the rendered
// characters, and the cell block read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "page/qLTPage.h"
#include "pagefixture.h"
#include "pagegen.h"
#include "testsupport.h"

using qLT::qLTChar;
using qLT::qLTPage;

namespace {

// The page analysed as the page worker's first analysis does it, from its file.
std::unique_ptr<qLTPage> analyse(const pagegen::Page& page, pagegen::Encoding encoding) {
    // The page goes through its encoded file form rather than straight from the rendered pixels,
    // so any loss in a JPEG is part of what is tested. A failed decode gives null, which the
    // callers check before they use the page.
    const auto image = qvttest::decodeRendered(page, encoding);
    return image ? qvttest::analysePage(*image) : nullptr;
}

// The right and far edges are excluded, so boxes that touch never share a point: x 10 with width 5
// holds columns 10 to 14, and 15 belongs to the neighbour.
bool contains(const pagegen::Box& b, int x, int y) {
    return x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height;
}

struct Match {
    int characters = 0; // rendered characters
    int exactlyOne = 0; // characters with exactly one glyph cell
    int stray = 0;      // glyph cells on no character's body
    int outOfOrder = 0; // glyph cells that go back in reading order
    std::string misses; // the characters with no cell or several
};

// Each glyph cell of the stream belongs to the character whose body holds the
// cell's centre; characters are numbered in reading order.
Match match(const pagegen::Truth& truth, const std::vector<qLTChar>& chars) {
    Match m;
    // These point into truth, so they are valid only while it lives. Both vectors grow together:
    // index i is a character's number in reading order, and lineOf[i] is its line.
    std::vector<const pagegen::TruthCell*> cells;
    std::vector<int> lineOf;
    for (std::size_t l = 0; l < truth.lines.size(); ++l)
        for (const pagegen::TruthCell& c : truth.lines[l].cells) {
            cells.push_back(&c);
            lineOf.push_back(static_cast<int>(l));
        }
    m.characters = static_cast<int>(cells.size());
    std::vector<int> count(cells.size(), 0);
    // Starting below every index keeps the first cell found from counting as a step back.
    int last = -1;
    for (const qLTChar& c : chars) {
        if (c.kind != qLT::kindGlyph)
            continue;
        const int cx = c.x + c.width / 2;
        const int cy = c.y + c.height / 2;
        int found = -1;
        // The search ends at the first body that holds the centre, so a cell is credited to one
        // character at most.
        for (std::size_t i = 0; i < cells.size() && found < 0; ++i)
            if (contains(cells[i]->body, cx, cy))
                found = static_cast<int>(i);
        if (found < 0) {
            // A stray cell leaves last alone, so it cannot also cause an order error.
            ++m.stray;
            continue;
        }
        ++count[static_cast<std::size_t>(found)];
        // Equal indexes pass: a character cut into two cells is in order and shows up in count
        // instead. Since last follows even a step back, the sequence 3, 1, 2 counts one error, not
        // two.
        if (found < last)
            ++m.outOfOrder;
        last = found;
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (count[i] == 1) {
            ++m.exactlyOne;
            continue;
        }
        char buf[96];
        std::snprintf(buf, sizeof buf, "  line %d row %d U+%04X: %d cells\n", lineOf[i],
                      cells[i]->row, cells[i]->code, count[i]);
        m.misses += buf;
    }
    return m;
}

struct Kind {
    const char* name;
    pagegen::PageSpec spec;
};

// Clean text pages: upright, one tier, no picture.
std::vector<Kind> cleanKinds() {
    std::vector<Kind> kinds;
    const pagegen::PageSpec base;
    kinds.push_back({"1200 x 1800 grey JPEG", base});
    // Each variation starts again from base, so a setting changed for one kind does not leak into
    // the next.
    pagegen::PageSpec k = base;
    k.width = 900;
    k.height = 1350;
    kinds.push_back({"900 x 1350", k});
    k = base;
    k.scanNoise = true;
    kinds.push_back({"scan noise", k});
    k = base;
    k.furigana = false;
    kinds.push_back({"no furigana", k});
    k = base;
    k.encoding = pagegen::Encoding::ColourJpeg;
    k.scanNoise = true;
    kinds.push_back({"colour JPEG, noise", k});
    k = base;
    k.encoding = pagegen::Encoding::GreyPng;
    kinds.push_back({"grey PNG", k});
    k = base;
    k.pitch = 30;
    kinds.push_back({"pitch 30", k});
    k = base;
    k.pitch = 48;
    kinds.push_back({"pitch 48", k});
    k = base;
    k.runningHead = true;
    // The test compares this value with the page's own startsParagraph, so this kind covers the
    // false case.
    k.startsParagraph = false;
    kinds.push_back({"running head, continued page", k});
    return kinds;
}

} // namespace

TEST(ReadingOrder, GlyphCellsFollowTheRenderedCharacters) {
    for (const Kind& k : cleanKinds()) {
        SCOPED_TRACE(k.name);
        int characters = 0;
        int exactlyOne = 0;
        for (uint64_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(seed);
            pagegen::PageSpec spec = k.spec;
            spec.seed = seed;
            const pagegen::Page page = pagegen::renderPage(spec);
            // A width of 0 is how a failed render shows itself, and nothing after it could be
            // measured.
            ASSERT_GT(page.width, 0) << "font not found";
            const std::unique_ptr<qLTPage> p = analyse(page, spec.encoding);
            ASSERT_TRUE(p);
            const Match m = match(page.truth, p->chars);
            // Order and stray cells have no tolerance on any page, while missing or split
            // characters are pooled over the four seeds and judged after the loop.
            EXPECT_EQ(m.outOfOrder, 0);
            EXPECT_EQ(m.stray, 0);
            EXPECT_EQ(p->startsParagraph, page.truth.startsParagraph);
            if (m.exactlyOne != m.characters)
                std::printf("%s, seed %d:\n%s", k.name, static_cast<int>(seed), m.misses.c_str());
            characters += m.characters;
            exactlyOne += m.exactlyOne;
        }
        std::printf("%s: %d of %d characters have exactly one cell\n", k.name, exactlyOne,
                    characters);
        // The division rounds down, so 1999 characters allow 9 misses and fewer than 200 allow
        // none.
        EXPECT_GE(exactlyOne, characters - characters / 200); // at least 99.5 percent
    }
}

TEST(ReadingOrder, CellBlockGivesBackTheStream) {
    for (const Kind& k : cleanKinds()) {
        SCOPED_TRACE(k.name);
        const pagegen::Page page = pagegen::renderPage(k.spec);
        ASSERT_GT(page.width, 0) << "font not found";
        const std::unique_ptr<qLTPage> p = analyse(page, k.spec.encoding);
        ASSERT_TRUE(p);
        // With no cells the comparison loop would check nothing.
        ASSERT_FALSE(p->chars.empty());
        const std::vector<char> block = p->dumpChars();
        std::vector<qLTChar> cells;
        ASSERT_TRUE(qvttest::decodeCellBlock(std::string(block.begin(), block.end()), cells));
        // Equal sizes are required first because the loop indexes both lists with i.
        ASSERT_EQ(cells.size(), p->chars.size());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            SCOPED_TRACE(i);
            const qLTChar& a = cells[i];
            const qLTChar& b = p->chars[i];
            EXPECT_EQ(a.x, b.x);
            EXPECT_EQ(a.y, b.y);
            EXPECT_EQ(a.width, b.width);
            EXPECT_EQ(a.height, b.height);
            EXPECT_EQ(a.spaceAbove, b.spaceAbove);
            EXPECT_EQ(a.spaceBelow, b.spaceBelow);
            EXPECT_EQ(a.leftOffset, b.leftOffset);
            EXPECT_EQ(a.spaceRight, b.spaceRight);
            EXPECT_EQ(a.code, b.code);
            EXPECT_EQ(a.flags(), b.flags());
        }
        // Plain glyphs below one another are stacked: the block is far smaller
        // than ten bytes a cell.
        EXPECT_LT(block.size(), 4 * p->chars.size());
    }
}
