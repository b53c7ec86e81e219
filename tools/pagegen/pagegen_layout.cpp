// pagegen_layout.cpp: where the text block, its lines, cells and furigana go.
//
//   resolveGeometry   pitch, line pitch, bodies per line, line positions, margins
//   layoutText        the prose set line by line into the truth, glyphs to draw
//
// Method: the block is centred on the page (a little higher than the middle, a
// little off centre sideways, as a bound book's page is). Line positions run from
// the right; each line holds `rows` bodies from the top of its tier down. The
// prose is poured in reading order: a paragraph starts on a new line, indented by
// one body unless it opens with a bracket; a full line followed by 、。」 hangs that
// mark in the body below the block; a paragraph end leaves the rest of its line
// empty; now and then a blank line separates two paragraphs. Furigana go in
// half-size bodies just right of their kanji, centred on them and kept inside the
// tier; a kanji word broken by a line end loses its furigana.
#include <algorithm>

#include "pagegen_internal.h"

namespace pagegen {
namespace detail {

namespace {

// Rows between the tiers of a two-tier page, in bodies: 5/2.
int tierGap(int pitch) {
    return pitch * 5 / 2;
}

} // namespace

Geometry resolveGeometry(const PageSpec& spec, Rng& rng) {
    Geometry g;
    const int w = spec.width;
    const int h = spec.height;
    g.pitch = spec.pitch > 0 ? spec.pitch : std::max(8, h / 50);
    const int p = g.pitch;
    g.linePitch = spec.linePitch > p ? spec.linePitch : p * 7 / 4;
    g.tiers = spec.twoTiers ? 2 : 1;
    const int gap = g.tiers == 2 ? tierGap(p) : 0;

    // Bodies per line: 78% of the height by default; the block keeps at least
    // two bodies of margin above and three below (hanging mark, page number).
    const int roomRows = std::max(1, (h - 5 * p - gap) / (g.tiers * p));
    const int wantRows = (h * 78 / 100 - gap) / (g.tiers * p);
    g.rows = spec.charsPerLine > 0 ? spec.charsPerLine : wantRows;
    g.rows = std::max(1, std::min(g.rows, roomRows));

    const int roomLines = std::max(1, (w - 2 * p - p) / g.linePitch + 1);
    const int wantLines = (w * 86 / 100 - p) / g.linePitch + 1;
    g.lines = spec.lineCount > 0 ? spec.lineCount : wantLines;
    g.lines = std::max(1, std::min(g.lines, roomLines));

    g.tierStep = g.rows * p + gap;
    const int blockHeight = g.tiers * g.rows * p + gap;
    const int spare = h - blockHeight;
    g.top = h - 1 - std::max(2 * p, spare * 45 / 100);

    const int blockWidth = (g.lines - 1) * g.linePitch + p;
    const int maxShift = std::max(0, std::min(w / 100, (w - blockWidth) / 2 - p));
    const int left = (w - blockWidth) / 2 + rng.range(-maxShift, maxShift);
    g.rightX = left + (g.lines - 1) * g.linePitch;

    if (spec.picture && g.lines >= 4) {
        g.pictureSlots = std::min(rng.range(3, 5), g.lines - 2);
        g.pictureSlot = rng.range(1, g.lines - 1 - g.pictureSlots);
    }
    return g;
}

namespace {

class Setter {
  public:
    Setter(const PageSpec& spec, const Geometry& g, Rng& rng, Truth& truth,
           std::vector<Placed>& glyphs)
        : spec(spec), g(g), rng(rng), truth(truth), glyphs(glyphs) {}

    void run() {
        // Short paragraphs leave much of their last line empty: twice the
        // page's bodies is always more text than the page takes.
        const int capacity = g.lines * g.rows * g.tiers;
        paragraphs = composeProse(rng, 2 * capacity + 64, spec.furigana);
        if (!spec.startsParagraph)
            cutFirstParagraph();
        truth.startsParagraph = spec.startsParagraph;
        for (int t = 0; t < g.tiers; ++t)
            for (int s = 0; s < g.lines; ++s)
                if (!underPicture(s))
                    setLine(t, s);
        truth.lastLineOpen = para < int(paragraphs.size()) && pos > 0;
    }

  private:
    const PageSpec& spec;
    const Geometry& g;
    Rng& rng;
    Truth& truth;
    std::vector<Placed>& glyphs;
    std::vector<Paragraph> paragraphs;
    int para = 0;
    int pos = 0; // next character of the current paragraph

    bool underPicture(int slot) const {
        return g.pictureSlot >= 0 && slot >= g.pictureSlot && slot < g.pictureSlot + g.pictureSlots;
    }

    int tierTop(int tier) const { return g.top - tier * g.tierStep; }

    Box body(int tier, int slot, int row) const {
        Box b;
        b.x = g.rightX - slot * g.linePitch;
        b.y = tierTop(tier) - (row + 1) * g.pitch + 1;
        b.width = g.pitch;
        b.height = g.pitch;
        return b;
    }

    // The page goes on from the page before: the first paragraph loses its
    // beginning, at a place where a line may start.
    void cutFirstParagraph() {
        Paragraph& p = paragraphs.front();
        const int n = int(p.text.size());
        int at = n > 4 ? rng.range(n / 4, n / 2) : 0;
        while (at < n && kindOf(p.text[std::size_t(at)]) != CellKind::Glyph)
            ++at;
        if (at >= n)
            return;
        p.text.erase(0, std::size_t(at));
        std::vector<Ruby> kept;
        for (Ruby r : p.ruby)
            if (r.first >= at) {
                r.first -= at;
                kept.push_back(r);
            }
        p.ruby = kept;
    }

    const Ruby* rubyAt(const Paragraph& p, int i) const {
        for (const Ruby& r : p.ruby)
            if (r.first == i)
                return &r;
        return nullptr;
    }

    void place(TruthLine& line, int tier, int slot, int row, char32_t c, bool hanging) {
        TruthCell cell;
        cell.body = body(tier, slot, row);
        cell.upright = cell.body;
        cell.row = row;
        cell.code = c;
        cell.kind = kindOf(c);
        cell.hanging = hanging;
        line.cells.push_back(cell);
    }

    void setRuby(const Ruby& r, int lineIndex, int firstCell, int tier) {
        const TruthLine& line = truth.lines[std::size_t(lineIndex)];
        const Box& first = line.cells[std::size_t(firstCell)].body;
        const int q = g.pitch / 2;
        const int n = int(r.text.size());
        const int baseTop = first.y + first.height - 1;
        const int baseLength = r.count * g.pitch;
        int top = baseTop - (baseLength - n * q) / 2; // highest row of the furigana
        const int tierTopRow = tierTop(tier);
        const int tierBottomRow = tierTopRow - g.rows * g.pitch + 1;
        top = std::min(top, tierTopRow);
        top = std::max(top, tierBottomRow + n * q - 1);
        TruthFurigana f;
        f.box = Box{first.x + g.pitch, top - n * q + 1, q, n * q};
        f.upright = f.box;
        f.line = lineIndex;
        f.firstCell = firstCell;
        f.cellCount = r.count;
        f.text = utf8(r.text);
        truth.furigana.push_back(f);
        for (int k = 0; k < n; ++k)
            glyphs.push_back(Placed{r.text[std::size_t(k)], CellKind::Glyph,
                                    Box{first.x + g.pitch, top - (k + 1) * q + 1, q, q}});
    }

    void setLine(int tier, int slot) {
        truth.lines.emplace_back();
        const int lineIndex = int(truth.lines.size()) - 1;
        TruthLine& line = truth.lines.back();
        line.tier = tier;
        line.slot = slot;
        line.column = body(tier, slot, g.rows - 1);
        line.column.height = g.rows * g.pitch;
        if (para >= int(paragraphs.size()))
            return;
        const bool fresh = pos == 0;
        if (fresh && lineIndex > 0 && rng.chance(0.04))
            return; // a blank line between two paragraphs
        const Paragraph& p = paragraphs[std::size_t(para)];
        const int n = int(p.text.size());
        int row = 0;
        if (fresh && (lineIndex > 0 || spec.startsParagraph)) {
            line.startsParagraph = true;
            if (kindOf(p.text[0]) != CellKind::OpenBracket)
                row = 1;
        }
        while (pos < n && row < g.rows) {
            const Ruby* r = rubyAt(p, pos);
            const bool rubyFits = r && row + r->count <= g.rows;
            const int firstCell = int(line.cells.size());
            const int count = r ? r->count : 1;
            for (int k = 0; k < count && row < g.rows; ++k)
                place(line, tier, slot, row++, p.text[std::size_t(pos++)], false);
            if (rubyFits)
                setRuby(*r, lineIndex, firstCell, tier);
        }
        if (pos < n && row == g.rows) {
            const CellKind k = kindOf(p.text[std::size_t(pos)]);
            if (k == CellKind::Punct || k == CellKind::CloseBracket)
                place(line, tier, slot, row, p.text[std::size_t(pos++)], true);
        }
        if (pos >= n) {
            line.endsParagraph = true;
            ++para;
            pos = 0;
        }
    }
};

} // namespace

void layoutText(const PageSpec& spec, const Geometry& g, Rng& rng, Truth& truth,
                std::vector<Placed>& glyphs) {
    truth.pitch = g.pitch;
    truth.linePitch = g.linePitch;
    truth.charsPerLine = g.rows;
    truth.textTop = g.top;
    truth.textBottom = g.top - (g.tiers - 1) * g.tierStep - g.rows * g.pitch + 1;
    if (g.tiers == 2) {
        truth.middleTop = g.top - g.rows * g.pitch;
        truth.middleBottom = g.top - g.tierStep + 1;
    }
    if (g.pictureSlot >= 0) {
        // A quarter of the space between lines keeps the picture clear of the
        // furigana of the line on its left.
        const int inset = (g.linePitch - g.pitch) / 4;
        const int leftSlot = g.pictureSlot + g.pictureSlots - 1;
        Box b;
        b.x = g.rightX - leftSlot * g.linePitch - inset;
        b.width = (g.rightX - g.pictureSlot * g.linePitch + g.pitch + inset) - b.x;
        b.y = truth.textBottom;
        b.height = truth.textTop - truth.textBottom + 1;
        truth.pictures.push_back(b);
    }
    Setter(spec, g, rng, truth, glyphs).run();
}

} // namespace detail
} // namespace pagegen
