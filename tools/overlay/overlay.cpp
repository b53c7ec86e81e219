// overlay.cpp: draws what a book's d.qvd holds over the book's page images.
//
//   main         overlay BOOK OUTDIR: one PNG per page record in OUTDIR
//   readDataFile the book's d.qvd, unscrambled with the build's key
//   drawPage     the page image, lightened, with the record's boxes on it
//
// Method: the book is listed as qvt lists it (qLT::listBook), its data file is
// read with the independent reader the tests use (unscramble, parseQvd), and each
// record is matched to its page by position (names are checked). Boxes are in
// the raster's coordinates (y up); a page that qvt turned to undo a tilt has
// its boxes in the turned page, so each corner is carried back onto the page
// image by the inverse of that turn and the boxes are drawn as quadrilaterals.
//
// Colours: glyph cells blue, blanks green, line ends (CRLF) red with a cross,
// picture cells magenta, furigana orange, the text band's top and bottom rows
// cyan; marks as small blocks inside the cell: punctMark red (upper right),
// openBracket yellow (along the bottom), closeBracket yellow (along the top).
// A page without cells (an illustration page) gets a red frame.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "converter/qLTDumpPagesBook.h"
#include "converter/qLTDumpPagesLoad.h"
#include "converter/qLTDumpPagesRead.h"
#include "converter/qLTDumpPagesRecord.h"
#include "fixturefiles.h"

namespace {

struct Rgb {
    uint8_t r, g, b;
};

const Rgb kGlyph{0, 90, 255};
const Rgb kBlank{0, 170, 0};
const Rgb kCrlf{230, 0, 0};
const Rgb kPicture{200, 0, 200};
const Rgb kFurigana{255, 140, 0};
const Rgb kBand{0, 180, 200};
const Rgb kMark{230, 0, 0};
const Rgb kBracket{220, 190, 0};

// An RGB canvas over the page image, with the turn that maps the analysed
// (turned) page's raster coordinates back onto it.
struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    double sine = 0.0;
    double cosine = 1.0;

    void dot(int x, int row, const Rgb& c) {
        if (x < 0 || row < 0 || x >= width || row >= height)
            return;
        uint8_t* p = &rgb[(std::size_t(row) * std::size_t(width) + std::size_t(x)) * 3];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }

    // Raster point (x, y) of the turned page -> image column and row of the page.
    void toImage(double x, double y, double& col, double& row) const {
        const double u = x - 0.5 * width, v = y - 0.5 * height;
        const double px = 0.5 * width + cosine * u - sine * v;
        const double py = 0.5 * height + sine * u + cosine * v;
        col = px;
        row = height - py;
    }

    void line(double x0, double y0, double x1, double y1, const Rgb& c) {
        double c0 = 0, r0 = 0, c1 = 0, r1 = 0;
        toImage(x0, y0, c0, r0);
        toImage(x1, y1, c1, r1);
        const int steps = int(std::max(std::fabs(c1 - c0), std::fabs(r1 - r0))) + 1;
        for (int i = 0; i <= steps; ++i) {
            const double t = double(i) / steps;
            dot(int(std::floor(c0 + (c1 - c0) * t)), int(std::floor(r0 + (r1 - r0) * t)), c);
        }
    }

    // Outline of the box covering columns x .. x+w-1 and rows y .. y+h-1.
    void box(int x, int y, int w, int h, const Rgb& c) {
        const double x0 = x + 0.5, y0 = y + 0.5, x1 = x + w - 0.5, y1 = y + h - 0.5;
        line(x0, y0, x1, y0, c);
        line(x1, y0, x1, y1, c);
        line(x1, y1, x0, y1, c);
        line(x0, y1, x0, y0, c);
    }

    void fill(int x, int y, int w, int h, const Rgb& c) {
        for (int j = 0; j < h; ++j)
            line(x + 0.5, y + j + 0.5, x + w - 0.5, y + j + 0.5, c);
    }
};

// The page image as RGB, lightened so that the boxes stand out.
Canvas canvasOf(const qLTPageImage& img, double tiltCorrection) {
    Canvas c;
    c.width = img.width;
    c.height = img.height;
    c.rgb.resize(std::size_t(img.width) * std::size_t(img.height) * 3);
    for (int row = 0; row < img.height; ++row) {
        const uint8_t* src = img.row(row);
        for (int x = 0; x < img.width; ++x) {
            const uint8_t* p = src + std::size_t(x) * std::size_t(img.channels);
            const bool alpha = img.channels == 2 || img.channels == 4;
            const int a = alpha ? p[img.channels - 1] : 255;
            for (int k = 0; k < 3; ++k) {
                const int v = img.channels < 3 ? p[0] : p[k];
                const int over = (v * a + 255 * (255 - a)) / 255; // over white
                c.rgb[(std::size_t(row) * std::size_t(img.width) + std::size_t(x)) * 3 +
                      std::size_t(k)] = uint8_t(255 - (255 - over) * 3 / 5);
            }
        }
    }
    // The analysis ran on the page turned by the angle whose sine is t / (t*t + 1).
    const double t = tiltCorrection;
    c.sine = t / (t * t + 1.0);
    c.cosine = std::sqrt(1.0 - c.sine * c.sine);
    return c;
}

void drawCell(Canvas& c, const qLT::qLTChar& cell) {
    const int x = cell.x, y = cell.y, w = cell.width, h = cell.height;
    switch (cell.kind) {
    case qLT::kindSpace:
        c.box(x, y, w, h, kBlank);
        break;
    case qLT::kindCrlf:
        c.box(x, y, w, h, kCrlf);
        c.line(x + 0.5, y + 0.5, x + w - 0.5, y + h - 0.5, kCrlf);
        c.line(x + 0.5, y + h - 0.5, x + w - 0.5, y + 0.5, kCrlf);
        break;
    case qLT::kindPicture:
        c.box(x, y, w, h, kPicture);
        c.box(x + 1, y + 1, w - 2, h - 2, kPicture);
        break;
    default:
        c.box(x, y, w, h, kGlyph);
        break;
    }
    const int m = std::max(2, std::min(w, h) / 6);
    if (cell.punctMark)
        c.fill(x + w - m - 1, y + h - m - 1, m, m, kMark);
    if (cell.openBracket)
        c.fill(x + 1, y + 1, w - 2, std::max(1, m / 2), kBracket);
    if (cell.closeBracket)
        c.fill(x + 1, y + h - 1 - std::max(1, m / 2), w - 2, std::max(1, m / 2), kBracket);
}

void drawPage(Canvas& c, const qvdread::QvdPage& page) {
    if (page.cells.empty()) {
        for (int k = 0; k < 4; ++k)
            c.box(k, k, c.width - 2 * k, c.height - 2 * k, kCrlf);
        return;
    }
    c.line(0.5, page.textTop + 0.5, c.width - 0.5, page.textTop + 0.5, kBand);
    c.line(0.5, page.textBottom + 0.5, c.width - 0.5, page.textBottom + 0.5, kBand);
    for (const qLT::qLTChar& cell : page.cells)
        drawCell(c, cell);
    for (const qLT::qLTFurigana& f : page.furigana)
        c.box(f.x, f.y, f.width, f.height, kFurigana);
}

std::string lower(std::string s) {
    for (char& ch : s)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// The book's d.qvd, unscrambled; empty when there is none.
std::string readDataFile(const qLT::Book& book) {
    std::string file;
    if (book.isArchive) {
        for (const pagegen::ZipEntry& e : pagegen::readZip(book.name))
            if (lower(qLT::pageName(e.name)) == "d.qvd")
                file = e.data;
    } else {
        file = pagegen::readFile(book.outputPath);
    }
    return file.empty() ? file : qvdread::unscramble(file, qLT::xorKey());
}

std::string stem(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: overlay BOOK OUTDIR   (BOOK: zip archive or directory with d.qvd)\n",
                   stderr);
        return 2;
    }
    const qLT::Book book = qLT::listBook(argv[1]);
    const std::string outDir = argv[2];
    qvdread::Qvd qvd;
    std::string why;
    const std::string plain = readDataFile(book);
    if (plain.empty() || !qvdread::parseQvd(plain, qvd, &why)) {
        std::fprintf(stderr, "overlay: no readable d.qvd in %s %s\n", argv[1], why.c_str());
        return 1;
    }
    mkdir(outDir.c_str(), 0755);
    const std::size_t n = std::min(qvd.pages.size(), book.pages.size());
    int written = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const qvdread::QvdPage& page = qvd.pages[i];
        const std::string& entry = book.pages[i];
        if (qLT::pageName(entry) != page.name)
            std::fprintf(stderr, "overlay: record %zu is %s, page is %s\n", i, page.name.c_str(),
                         entry.c_str());
        const qLTPageImagePtr img = loadImage(book.isArchive ? book.name.c_str() : nullptr, entry);
        if (!img)
            continue;
        Canvas c = canvasOf(*img, page.tiltCorrection);
        drawPage(c, page);
        const std::string out = outDir + "/" + stem(page.name) + ".png";
        try {
            pagegen::writeFile(out, pagegen::encodePng(c.width, c.height, 3, c.rgb));
        } catch (const std::runtime_error& e) {
            std::fprintf(stderr, "overlay: %s\n", e.what());
            return 1;
        }
        std::printf("%s: %zu cells, %zu furigana, tilt correction %g -> %s\n", page.name.c_str(),
                    page.cells.size(), page.furigana.size(), page.tiltCorrection, out.c_str());
        ++written;
    }
    return written == int(n) ? 0 : 1;
}
