// qLTPageCollectCharStream.cpp: the reading-order cell stream
// (qLTPage::getCharacters; qLTPage.h).
//
//   (file-local) findImage   union of the picture regions meeting a column band
//   (file-local) Stream      the walk over the lines and what it carries
//
// The stream walks the lines from right to left with a reading cursor (the left
// edge of what it has covered): a wide gap before a line gives a picture cell
// when a picture region lies in it, else line ends; a line starting below the
// area top gives indent spaces (and a paragraph line end when the line before
// ran to the foot of the area); the line's cells follow, blank ones as spaces,
// with the first kept cell stretched to the top and split when it is two
// pitches tall; a line that stops short of the foot ends in a line end. The
// page ends with tail line ends or one page-wide line end. Rows outside the
// raster count as blank.
#include <algorithm>

#include "page/qLTPageRows.h"

// Union of the tiles that meet the columns left .. right (touching edges
// included) and the rows 0 .. kStripTopRow; {0, 0, 0, 0} when none does.
static qLTRect findImage(int left, int right, std::vector<qLT::qLTTile>& tiles) {
    qLTRect out{0.0f, 0.0f, 0.0f, 0.0f};
    bool any = false;
    for (const qLT::qLTTile& t : tiles) {
        const qLTRect r = qLT::rectOf(t);
        if (r.x > right || r.y > qLT::kStripTopRow || left > r.x + r.width || 0 > r.y + r.height)
            continue;
        qLT::joinArea(out, any, r);
    }
    return out;
}

namespace qLT {

namespace {

// The column of the last cell or picture before there is one: right of every
// raster column.
constexpr int kNoColumnYet = 9999;

// Row maximum of row r over the columns of cell c.
float cellRowMaximum(const qLTImage& image, int r, const qLTChar& c) {
    return clippedRowMaximum(image, r, c.x, c.x + c.width);
}

// Moves the bottom of prev (the cell above) to row r, keeping its top.
void moveBottomTo(qLTChar& prev, int r) {
    const int top = prev.y + prev.height;
    prev.y = static_cast<int16_t>(r);
    prev.height = static_cast<int16_t>(top - r);
}

// The walk of getCharacters over the lines, with what it carries from line to
// line.
struct Stream {
    Stream(qLTPage& pg, std::vector<qLTChar>& o, const qLTRect& a)
        : page(pg), image(*pg.image), out(o), area(a), p(pg.charPitch),
          top(static_cast<int>(a.y + a.height)), bottom(static_cast<int>(a.y)) {}

    void run();

    qLTChar lineEnd() const {
        return qLTChar(0, 0, static_cast<int>(p), static_cast<int>(p), kindCrlf);
    }
    void startCursor();
    void line(std::size_t i);
    void gapBefore(const qLTChar& c0);
    void cellPass(std::vector<qLTChar>& cells, int lineTop);
    bool firstKept(qLTChar& c, int lineTop);
    void secondCell(qLTChar& c);
    void lastBlot(qLTChar& c, int ink, bool appendedBefore);
    void pageEnd();

    qLTPage& page;
    const qLTImage& image;
    std::vector<qLTChar>& out;
    const qLTRect area;
    const double p;
    const int top;
    const int bottom;
    int cursor = 0;
    bool singleTail = false;
    int lastColumn = kNoColumnYet;
    // Per line.
    int indents = 0;
    bool firstKeptMark = false;
    bool anyKept = false;
};

void Stream::run() {
    out.clear();
    startCursor();
    page.startsParagraph = false;
    page.lastLineOpen = false;
    page.pictureCount = 0;
    for (std::size_t i = 0; i < page.lineCells.size(); ++i)
        line(i);
    pageEnd();
}

// Half a pitch right of the text area, or the right edge of the pictures when
// they reach further right.
void Stream::startCursor() {
    cursor = static_cast<int>(static_cast<double>(area.x + area.width) + 0.5 * p);
    const qLTRect r = findImage(0, image.width, page.pictureTiles);
    if (r.width != 0 && cursor < static_cast<int>(r.x + r.width))
        cursor = static_cast<int>(r.x + r.width);
}

void Stream::line(std::size_t i) {
    std::vector<qLTChar>& cells = page.lineCells[i];
    const int lineTop = page.lineTops[i];
    if (i + 1 == page.lineCells.size() && cells.size() == 1)
        singleTail = static_cast<double>(cells[0].y) >
                     static_cast<double>(area.y) + 0.3 * static_cast<double>(area.height);
    else if (cells.empty())
        return;
    qLTChar& c0 = cells[0];
    if (static_cast<double>(top) + p / 6.0 > static_cast<double>(c0.y) + p) {
        c0.height = static_cast<int16_t>(top - c0.y);
        if (static_cast<double>(c0.height) > p)
            c0.height = static_cast<int16_t>(static_cast<int>(p));
    }
    gapBefore(c0);
    const std::size_t insertAt = out.size();

    bool paragraph = false;
    indents = 0;
    for (int t = top; static_cast<double>(lineTop) <= static_cast<double>(t) - 0.75 * p;
         t = static_cast<int>(static_cast<double>(t) - p)) {
        if (i == 0) {
            page.startsParagraph = true;
            page.lastLineOpen = false;
        } else if (page.lastLineOpen) {
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(insertAt), lineEnd());
            page.lastLineOpen = false;
        }
        out.push_back(qLTChar(0, 0, static_cast<int>(p), static_cast<int>(p), kindSpace));
        ++indents;
        paragraph = true;
    }
    if (indents == 0 &&
        (c0.openBracket || (static_cast<double>(top) - p / 3.0 > static_cast<double>(lineTop) &&
                            static_cast<double>(c0.height) < 2 * p / 3.0))) {
        c0.openBracket = 1;
        paragraph = true;
    }

    cellPass(cells, lineTop);

    if (indents == 0 && anyKept && firstKeptMark)
        paragraph = true;
    if (i == 0) {
        if (paragraph)
            page.startsParagraph = true;
    } else if (paragraph && page.lastLineOpen) {
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(insertAt), lineEnd());
    }

    if (out.empty()) {
        page.lastLineOpen = false;
    } else if (static_cast<double>(out.back().y) > static_cast<double>(bottom) + 0.8 * p) {
        out.push_back(lineEnd());
        page.lastLineOpen = false;
    } else {
        page.lastLineOpen = true;
    }
    cursor = cells[0].x;
}

// More than a pitch between the cursor and the line's right edge: a picture
// cell for the pictures in it, or line ends stepping the cursor by 1.5 pitches.
void Stream::gapBefore(const qLTChar& c0) {
    const int r0 = c0.x + c0.width;
    if (!(static_cast<double>(cursor - r0) > p))
        return;
    const qLTRect r = findImage(r0, cursor, page.pictureTiles);
    if (r.width > 0) {
        qLTChar pic(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
                    static_cast<int>(r.height), kindPicture);
        pic.spaceAbove = static_cast<int16_t>(top - pic.height - pic.y);
        pic.spaceBelow = static_cast<int16_t>(pic.y - bottom);
        pic.leftOffset = static_cast<int16_t>(pic.x - c0.x);
        pic.spaceRight = static_cast<int16_t>(cursor - pic.width - pic.x);
        out.push_back(pic);
        lastColumn = pic.x;
        ++page.pictureCount;
        return;
    }
    while (static_cast<double>(cursor - r0) > p) {
        cursor = static_cast<int>(static_cast<double>(cursor) - 1.5 * p);
        out.push_back(lineEnd());
    }
}

// The cells of one line into the stream.
// Notes:
//   1. Cells whose rows leave the raster are passed over.
//   2. A blank first cell of a line of several cells is dropped (its ink height
//      goes to the next cell); other blank cells become spaces.
//   3. Changes to a cell are made in lineCells; the stream gets a copy.
void Stream::cellPass(std::vector<qLTChar>& cells, int lineTop) {
    const int n = static_cast<int>(cells.size());
    anyKept = false;
    firstKeptMark = false;
    bool firstWasKept = false;
    bool appended = false;
    for (int k = 0; k < n; ++k) {
        qLTChar& c = cells[static_cast<std::size_t>(k)];
        if (c.y < 0 || c.y + c.height >= image.height)
            continue;
        qLTTile probe = probeTile(image, c);
        int ink = c.height - 2;
        if (isStrictlyInside(probe)) {
            page.recogChar(c, probe);
            ink = probe.height;
        }
        if (ink <= 1) {
            if (k == 0 && n > 1) {
                cells[1].height = static_cast<int16_t>(cells[1].height + ink);
                continue;
            }
            c.kind = kindSpace;
        }
        if (!anyKept) {
            anyKept = true;
            firstKeptMark = c.openBracket != 0;
            if (firstKept(c, lineTop)) {
                firstWasKept = k == 0;
                appended = true;
                continue;
            }
        } else if (k == 1 && firstWasKept) {
            secondCell(c);
        }
        if (k == n - 1)
            lastBlot(c, ink, appended);
        lastColumn = c.x;
        out.push_back(c);
        appended = true;
        if (k == 0)
            firstWasKept = true;
    }
}

// The first kept cell reaches up to the line's top (indented line) or the area
// top. Returns true when it was two pitches tall and appended as two halves.
bool Stream::firstKept(qLTChar& c, int lineTop) {
    if (c.openBracket)
        return false;
    if (indents > 0) {
        if (static_cast<double>(lineTop) - p / 8 > static_cast<double>(c.y + c.height))
            c.height = static_cast<int16_t>(lineTop - c.y);
        if (static_cast<double>(c.height) < p)
            c.height = static_cast<int16_t>(static_cast<int>(p));
        return false;
    }
    c.height = static_cast<int16_t>(top - c.y);
    if (!(1.8 * p < c.height && c.height < 2.2 * p))
        return false;
    qLTChar upper = c;
    upper.height = static_cast<int16_t>(c.height / 2);
    upper.y = static_cast<int16_t>(c.y + (c.height - c.height / 2));
    qLTTile probe = probeTile(image, upper);
    page.recogChar(upper, probe);
    lastColumn = c.x;
    out.push_back(upper);
    qLTChar lower = c;
    lower.height = static_cast<int16_t>(c.height - c.height / 2);
    out.push_back(lower);
    return true;
}

// The boundary between the first two cells moves to a clear row near their
// middle when together they are two pitches but the second is not one pitch.
void Stream::secondCell(qLTChar& c) {
    qLTChar& prev = out.back();
    const int s = prev.height + c.height;
    const double ratio = c.height / p;
    if (!(1.8 * p < s && s < 2.2 * p) || (ratio >= 0.9 && ratio <= 1.1))
        return;
    const int m = s / 2 + c.y;
    for (const int r : {m, m + 1, m - 1, m + 2}) {
        if (!(cellRowMaximum(image, r, c) < kClearRowMaximum))
            continue;
        if (r != 0) {
            moveBottomTo(prev, r);
            c.height = static_cast<int16_t>(r - c.y);
        }
        return;
    }
}

// A small blot as a line's last cell grows toward a pitch (keeping its top, not
// below the area bottom); with the cell above it it may take a clear row one
// pitch above its bottom as their boundary.
void Stream::lastBlot(qLTChar& c, int ink, bool appendedBefore) {
    if (!(ink > 0 && static_cast<double>(ink) < 0.25 * p) || c.punctMark || c.closeBracket ||
        c.openBracket)
        return;
    const int top = c.y + c.height;
    const int grown = static_cast<int>(static_cast<double>(c.height) + (p - ink) * 0.5);
    const int h = std::min(grown, static_cast<int>(static_cast<float>(top) - area.y));
    c.y = static_cast<int16_t>(top - h);
    c.height = static_cast<int16_t>(h);
    if (!appendedBefore)
        return;
    qLTChar& prev = out.back();
    if (!(1.8 * p < h + prev.height && h + prev.height < 2.2 * p))
        return;
    const int r = static_cast<int>(static_cast<double>(c.y) + p);
    if (cellRowMaximum(image, r, c) < kClearRowMaximum) {
        moveBottomTo(prev, r);
        c.height = static_cast<int16_t>(static_cast<int>(p));
    }
}

// Tail line ends after a single tail cell, else a page-wide line end when the
// text ends right of the page's left sixth; no glyph, no stream; line ends
// between one and two pitches wide become one pitch wide.
void Stream::pageEnd() {
    if (singleTail) {
        if (out.size() > 3) {
            int m = 0;
            for (std::size_t k = out.size() - 2; k < out.size(); ++k)
                if (out[k].kind == kindCrlf)
                    ++m;
            for (; m < 2; ++m) {
                out.push_back(lineEnd());
                page.lastLineOpen = false;
            }
        }
    } else if (!out.empty() && lastColumn >= image.width / 6) {
        out.push_back(qLTChar(0, 0, image.width, image.height, kindCrlf));
    }
    const bool anyGlyph =
        std::any_of(out.begin(), out.end(), [](const qLTChar& c) { return c.kind == kindGlyph; });
    if (!anyGlyph) {
        out.clear();
        page.furigana.clear();
    }
    for (qLTChar& c : out)
        if (c.kind == kindCrlf && p < c.width && c.width < 2 * p)
            c.width = static_cast<int16_t>(static_cast<int>(p));
}

} // namespace

// Inputs: lineCells (changed in place), lineTops, pictureTiles, charPitch, the
// raster, and area, the text area. Output: out, the stream.
// Notes:
//   1. Sets pictureCount, startsParagraph and lastLineOpen; empties furigana
//      when the stream holds no glyph.
//   2. Lines with no cells add nothing; a stream without glyphs is emptied.
void qLTPage::getCharacters(std::vector<qLTChar>& out, qLTRect area) {
    Stream(*this, out, area).run();
}

} // namespace qLT
