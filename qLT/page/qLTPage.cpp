// qLTPage.cpp: page object, cell records and the cell block (qLTPage.h).
//
//   (file-local) put16, isStacked, isPlain
//
// The cell block is one pass over chars into a buffer of 20 bytes per cell (the
// longest form), cut to length at the end. A glyph lying directly below a glyph
// of the same x and width, at most 127 rows tall, is "stacked": it is written as
// one byte (plain glyph) or three bytes (glyph with marks) carrying only its
// height; a reader takes x, width and y from the cell before it.
#include "page/qLTPage.h"

namespace qLT {

namespace {

void put16(char* out, int v) {
    out[0] = static_cast<char>(v & 0xFF);
    out[1] = static_cast<char>((v >> 8) & 0xFF);
}

bool isStacked(const qLTChar& c, const qLTChar& prev) {
    return c.kind == kindGlyph && prev.kind == kindGlyph && c.x == prev.x &&
           c.width == prev.width && c.y + c.height == prev.y && c.height <= 127;
}

bool isPlain(const qLTChar& c) {
    return c.usesLower && c.usesUpper && !c.punctMark && !c.openBracket && !c.closeBracket;
}

} // namespace

qLTPage::qLTPage()
    : image(nullptr), textTop(0), textBottom(0), middleRow(0), cellGapMedian(0.0), charPitch(0.0),
      tilt(0.0), secondPass(false), pictureCount(0), lastLineOpen(false), startsParagraph(false) {}

qLTPage::~qLTPage() = default;

unsigned char qLTChar::flags() const {
    unsigned v = 0;
    if (usesLower)
        v |= 0x80;
    if (usesUpper)
        v |= 0x40;
    if (punctMark)
        v |= 0x20;
    if (openBracket)
        v |= 0x10;
    if (closeBracket)
        v |= 0x08;
    v |= static_cast<unsigned>(kind) & 0x07;
    return static_cast<unsigned char>(v);
}

int qLTChar::dump(char* out) const {
    const bool isLong =
        code != 0 || spaceAbove != 0 || spaceBelow != 0 || leftOffset != 0 || spaceRight != 0;
    out[0] = static_cast<char>(isLong ? 20 : 10);
    out[1] = static_cast<char>(flags());
    put16(out + 2, x);
    put16(out + 4, y);
    put16(out + 6, width);
    put16(out + 8, height);
    if (!isLong)
        return 10;
    put16(out + 10, code);
    put16(out + 12, spaceAbove);
    put16(out + 14, spaceBelow);
    put16(out + 16, leftOffset);
    put16(out + 18, spaceRight);
    return 20;
}

std::vector<char> qLTPage::dumpChars() const {
    std::vector<char> block(chars.size() * 20, 0);
    std::size_t n = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const qLTChar& c = chars[i];
        if (i > 0 && isStacked(c, chars[i - 1])) {
            const char h = static_cast<char>(c.height & 0xFF);
            if (isPlain(c)) {
                block[n++] = static_cast<char>(0x80 | static_cast<unsigned char>(h));
            } else {
                block[n++] = 0x03;
                block[n++] = static_cast<char>(c.flags());
                block[n++] = h;
            }
            continue;
        }
        n += static_cast<std::size_t>(c.dump(block.data() + n));
    }
    block.resize(n);
    return block;
}

void qLTPage::addCrlfToTop() {
    if (chars.empty())
        return;
    const int pitch = static_cast<int>(charPitch);
    chars.insert(chars.begin(), qLTChar(0, 0, pitch, pitch, kindCrlf));
}

} // namespace qLT
