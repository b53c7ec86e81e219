// qLTDumpPagesRead.cpp: the data file "d.qvd" read back (see qLTDumpPagesRead.h).
#include "converter/qLTDumpPagesRead.h"

#include <cstdint>
#include <cstring>

namespace qvdread {

// XOR with the same key byte undoes itself and the length does not change, so one call scrambles
// what another unscrambles. The first two bytes pass through as they are. The key position depends
// on the file's length too: in a 20-byte file, byte 2 takes key[(2 + 20) % 16], which is key[6].
// key must have 16 readable bytes.
std::string unscramble(const std::string& file, const char* key) {
    std::string s = file;
    const std::size_t n = s.size();
    for (std::size_t i = 2; i < n; ++i)
        s[i] = static_cast<char>(s[i] ^ key[(i + n) % 16]);
    return s;
}

namespace {

// ok never goes back to true: once a read would pass the end, later reads give 0 and leave pos
// alone, so a caller may read a run of fields and test ok once after it. s is a reference, so the
// string must outlive the Reader.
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
        // Two statements fix the order, low byte first: 0x34 0x12 gives 0x1234.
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

// Each record opens with a tag byte. The tags 0x03, 0x0A and 0x14 equal their record's length in
// bytes (3, 10, 20); a tag of 0x80 or more is the whole record. On false, cells keeps what was
// decoded before the bad record.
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
            // The two short forms borrow x and width from the cell before, so neither can open a
            // block.
            if (cells.empty())
                return false;
            const qLT::qLTChar& prev = cells.back();
            int height = 0;
            if (first >= 0x80) {
                // After a cell with y 100, the byte 0x94 gives height 20 and y 80.
                height = first & 0x7F;
                setFlags(0xC0);
            } else {
                setFlags(r.u8());
                // Replaces the kind that setFlags took from the low three bits.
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
        // Tested before the cell is stored, so a record cut short, its missing fields read as 0,
        // is not added.
        if (!r.ok)
            return false;
        cells.push_back(c);
    }
    return r.ok;
}

// On false, out keeps the pages read before the bad one; error may be null.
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
    // The remaining bytes end this loop; pageCount is only stored.
    while (r.pos < plain.size()) {
        QvdPage p;
        p.tiltCorrection = r.f64();
        p.imageWidth = r.u16();
        p.imageHeight = r.u16();
        p.textTop = r.u16();
        p.textBottom = r.u16();
        p.charPitch = r.f64();
        const int nameLength = r.u16();
        // The length counts the closing zero byte: 6 means five characters.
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
            // The block length includes the two bytes of the furigana length. With 50 and f = 30,
            // three 10-byte entries follow, then 50 - 2 - 30 = 18 bytes of cells.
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

} // namespace qvdread
