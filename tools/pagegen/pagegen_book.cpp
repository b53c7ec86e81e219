// pagegen_book.cpp: page files, truth files and books.
//
//   encodePage     JPEG or PNG of a page
//   truthJson      the truth as JSON
//   pageFileName   "p001.jpg", "p002.png", ...
//   writeBook      pages with their truths as a zip archive or a directory
//   sampleBook     the dozen pages of the sample book
//
// Method: pages are rendered one after another and kept as encoded files only;
// an archive is written in one go by makeZip, a directory file by file. The JSON
// is written by hand (the truth holds only numbers, flags and short strings).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "fixturefiles.h"
#include "pagegen.h"

namespace pagegen {

namespace {

// Turns page specs into finished books and single pages into image and JSON bytes. writeBook
// renders each spec, has encodePage and truthJson make the bytes, and gathers them as named
// entries. It touches the disk only after the last page is done, so a page that cannot be rendered
// leaves no half-written book. The encoding answers two separate questions, PNG or JPEG and colour
// or grey; the first also decides the file ending, the second the channel count that convert must
// deliver.
bool isPng(Encoding e) {
    return e == Encoding::GreyPng || e == Encoding::ColourPng;
}
bool isColour(Encoding e) {
    return e == Encoding::ColourJpeg || e == Encoding::ColourPng;
}

// Handles 1 and 3 channels only. A page that already has the wanted count is copied unchanged.
std::vector<uint8_t> convert(const Page& page, int channels) {
    if (page.channels == channels)
        return page.pixels;
    const std::size_t n = std::size_t(page.width) * std::size_t(page.height);
    std::vector<uint8_t> out(n * std::size_t(channels));
    for (std::size_t i = 0; i < n; ++i) {
        if (channels == 1) {
            const uint8_t* p = &page.pixels[i * 3];
            // The weights add up to 1000 and the 500 rounds to nearest, so white stays 255 and
            // pure red becomes (76245 + 500) / 1000 = 76.
            out[i] = uint8_t((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
        } else {
            out[i * 3] = out[i * 3 + 1] = out[i * 3 + 2] = page.pixels[i];
        }
    }
    return out;
}

void box(std::ostringstream& o, const Box& b) {
    o << '[' << b.x << ',' << b.y << ',' << b.width << ',' << b.height << ']';
}

// These words are part of the JSON format, so changing one breaks whoever reads the files. The
// return after the switch serves values outside the enum.
const char* kindName(CellKind k) {
    switch (k) {
    case CellKind::Glyph:
        return "glyph";
    case CellKind::Small:
        return "small";
    case CellKind::Punct:
        return "punct";
    case CellKind::OpenBracket:
        return "open";
    case CellKind::CloseBracket:
        return "close";
    case CellKind::Turned:
        return "turned";
    }
    return "glyph";
}

// JSON string with the few escapes its characters can need.
void text(std::ostringstream& o, const std::string& s) {
    o << '"';
    for (char c : s) {
        // Working byte by byte is fine for UTF-8, because the bytes of a multi-byte character are
        // all 0x80 or above and cannot equal a quote or backslash.
        if (c == '"' || c == '\\')
            o << '\\';
        o << c;
    }
    o << '"';
}

// Creates each leading part in turn, since mkdir makes one level only: "/a/b" tries "/a", then
// "/a/b". Starting at 1 keeps the empty part before a leading slash from being tried. An empty
// path fails at the final stat.
bool makeDirs(const std::string& path) {
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/')
            continue;
        const std::string part = path.substr(0, i);
        // An existing part is no error, which lets a book be written into a directory that is
        // already there.
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    // EEXIST is also reported for a plain file of that name, so only this test proves that the
    // path is a directory.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool writeWhole(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing comes first in the condition so that it happens after a short write as well, and an
    // error while flushing counts as failure.
    return std::fclose(f) == 0 && ok;
}

// Gives the image and its truth a common name: "p001.jpg" becomes "p001". A name without a dot is
// returned whole.
std::string stem(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

} // namespace

std::string encodePage(const Page& page, Encoding encoding, int jpegQuality) {
    // The encoding decides the channels, not the page, so a grey page can be written as a colour
    // file and the reverse.
    const int channels = isColour(encoding) ? 3 : 1;
    const std::vector<uint8_t> pixels = convert(page, channels);
    if (isPng(encoding))
        return encodePng(page.width, page.height, channels, pixels);
    return encodeJpeg(page.width, page.height, channels, pixels, jpegQuality);
}

std::string truthJson(const Truth& t) {
    std::ostringstream o;
    // 17 significant digits are enough for a double to read back as exactly the same tilt.
    o.precision(17);
    o << "{\n  \"width\": " << t.width << ", \"height\": " << t.height << ", \"pitch\": " << t.pitch
      << ", \"linePitch\": " << t.linePitch << ", \"charsPerLine\": " << t.charsPerLine
      << ",\n  \"tilt\": " << t.tilt << ", \"twoTiers\": " << (t.twoTiers ? "true" : "false")
      << ", \"illustration\": " << (t.illustration ? "true" : "false")
      << ",\n  \"textTop\": " << t.textTop << ", \"textBottom\": " << t.textBottom
      << ", \"middleTop\": " << t.middleTop << ", \"middleBottom\": " << t.middleBottom
      << ",\n  \"startsParagraph\": " << (t.startsParagraph ? "true" : "false")
      << ", \"lastLineOpen\": " << (t.lastLineOpen ? "true" : "false")
      << ", \"paperGrey\": " << t.paperGrey << ",\n  \"pageNumber\": ";
    box(o, t.pageNumber);
    o << ", \"runningHead\": ";
    box(o, t.runningHead);
    o << ",\n  \"pictures\": [";
    for (std::size_t i = 0; i < t.pictures.size(); ++i) {
        // The separator goes before every element but the first, because JSON allows no trailing
        // comma; an empty list comes out as []. The loops below do the same.
        o << (i ? ", " : "");
        box(o, t.pictures[i]);
    }
    o << "],\n  \"lines\": [";
    for (std::size_t i = 0; i < t.lines.size(); ++i) {
        const TruthLine& l = t.lines[i];
        o << (i ? ",\n" : "\n") << "    {\"tier\": " << l.tier << ", \"slot\": " << l.slot
          << ", \"column\": ";
        box(o, l.column);
        o << ", \"startsParagraph\": " << (l.startsParagraph ? "true" : "false")
          << ", \"endsParagraph\": " << (l.endsParagraph ? "true" : "false") << ", \"cells\": [";
        for (std::size_t k = 0; k < l.cells.size(); ++k) {
            const TruthCell& c = l.cells[k];
            // The code point is written in decimal, so U+3042 appears as 12354.
            o << (k ? ",\n" : "\n") << "      {\"row\": " << c.row << ", \"code\": " << c.code
              << ", \"kind\": \"" << kindName(c.kind) << "\", \"body\": ";
            box(o, c.body);
            // Without tilt the upright box equals the body and is left out; a reader must then use
            // "body". Furigana below follow the same rule with "box".
            if (t.tilt != 0.0) {
                o << ", \"upright\": ";
                box(o, c.upright);
            }
            o << ", \"ink\": ";
            box(o, c.ink);
            // Written only when true, so a missing "hanging" means false.
            if (c.hanging)
                o << ", \"hanging\": true";
            o << '}';
        }
        o << "]}";
    }
    o << "],\n  \"furigana\": [";
    for (std::size_t i = 0; i < t.furigana.size(); ++i) {
        const TruthFurigana& f = t.furigana[i];
        o << (i ? ",\n" : "\n") << "    {\"box\": ";
        box(o, f.box);
        if (t.tilt != 0.0) {
            o << ", \"upright\": ";
            box(o, f.upright);
        }
        o << ", \"line\": " << f.line << ", \"firstCell\": " << f.firstCell
          << ", \"cellCount\": " << f.cellCount << ", \"text\": ";
        text(o, f.text);
        o << '}';
    }
    o << "]\n}\n";
    return o.str();
}

std::string pageFileName(int index, Encoding encoding) {
    char name[32];
    // Three digits are a minimum: page 7 gives "p007", page 1000 gives "p1000". Names therefore
    // sort in page order up to 999.
    std::snprintf(name, sizeof name, "p%03d.%s", index, isPng(encoding) ? "png" : "jpg");
    return name;
}

std::vector<Truth> writeBook(const std::string& path, const std::vector<BookPage>& pages, bool zip,
                             bool withTruth) {
    std::vector<Truth> truths;
    std::vector<ZipEntry> entries;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const BookPage& bp = pages[i];
        const Page page = renderPage(bp.spec);
        if (page.width == 0)
            return {};
        const std::string name =
            bp.name.empty() ? pageFileName(int(i) + 1, bp.spec.encoding) : bp.name;
        // An encoder failure is not caught here and leaves writeBook as an exception, unlike the
        // makeZip failure below.
        entries.push_back(ZipEntry{name, encodePage(page, bp.spec.encoding, bp.spec.jpegQuality)});
        // The truth directly follows its image. Since only the ending differs, names set by the
        // caller must differ before the last dot, or two truths would share one name.
        if (withTruth)
            entries.push_back(ZipEntry{stem(name) + ".json", truthJson(page.truth)});
        truths.push_back(page.truth);
    }
    if (zip) {
        // Turns the exception into the empty result that this function uses for a book it cannot
        // write.
        try {
            makeZip(path, entries);
        } catch (const std::runtime_error&) {
            return {};
        }
        return truths;
    }
    if (!makeDirs(path))
        return {};
    // The first failure stops the loop; files written before it stay in the directory.
    for (const ZipEntry& e : entries)
        if (!writeWhole(path + "/" + e.name, e.data))
            return {};
    return truths;
}

std::vector<BookPage> sampleBook(uint64_t seed) {
    std::vector<BookPage> book;
    for (int i = 1; i <= 12; ++i) {
        BookPage p;
        // The factor keeps the page seeds of different books apart: seed 1 gives 1001 to 1012,
        // seed 2 gives 2001 to 2012.
        p.spec.seed = seed * 1000 + uint64_t(i);
        p.spec.scanNoise = true;
        p.spec.pageNumber = i;
        p.spec.runningHead = i % 2 == 1;
        // The other pages begin in the middle of a paragraph, as if the text ran on from the page
        // before.
        p.spec.startsParagraph = i == 1 || i == 6;
        book.push_back(p);
    }
    // Indices count from 0, so this is page 4. Over the default height of 1800 pixels the slope
    // shifts a line by about 21.6 pixels from foot to top; page 9 leans the other way.
    book[3].spec.tilt = 0.012;
    book[4].spec.picture = true;
    book[6].spec.illustration = true;
    book[6].spec.pageNumber = 0;
    book[8].spec.tilt = -0.008;
    // Names are still empty and are made from the encoding when the book is written, so changing
    // it here also changes the ending: page 11 becomes "p011.png".
    book[9].spec.encoding = Encoding::ColourJpeg;
    book[10].spec.encoding = Encoding::GreyPng;
    book[11].spec.furigana = false;
    return book;
}

} // namespace pagegen
