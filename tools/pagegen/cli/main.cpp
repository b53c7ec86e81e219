// main.cpp: the pagegen program: pages, books and the sample book from the command line.
//
//   main          parses the command and its options, renders, writes
//
// Method: every option sets one field of a PageSpec; "page" renders one page
// and writes it with its truth beside it, "book" renders pages 1 .. N of one
// spec (seeds seed, seed + 1, ...), "sample" writes the sample book.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "pagegen.h"

namespace {

// Turns one command line into a page file or a book, and an exit status. main lets parse fill a
// single Command, checks the verb and hands the Command to writePage or writeBook. Options may
// stand before or after OUT, so the encoding is settled from --png and --colour only once parsing
// is complete. Status 2 means the arguments were refused, 1 that rendering, encoding or writing
// failed, and 0 success.
const char kUsage[] =
    "usage: pagegen page [options] OUT.jpg|OUT.png   one page, its truth in OUT.json\n"
    "       pagegen book [options] [--dir] [--pages N] OUT   a book (zip unless --dir)\n"
    "       pagegen sample [--dir] [--seed S] OUT            the sample book\n"
    "options: --width W --height H --pitch P --line-pitch L --lines N --chars N\n"
    "         --seed S --two-tiers --picture --illustration --tilt SLOPE --noise\n"
    "         --colour --png --quality Q --no-furigana --running-head\n"
    "         --page-number N --continued --font PATH --no-truth\n";

// The page settings go straight into spec; the other fields steer the output. pages counts only
// for "book", and dir has no effect on "page".
struct Command {
    std::string verb;
    std::string out;
    pagegen::PageSpec spec;
    bool dir = false;
    bool colour = false;
    bool png = false;
    bool truth = true;
    int pages = 12;
};

// Accepts s only when strtod uses up all of it: "12" and "1e3" pass, while "12x" stops at the x
// and an empty string leaves end at s, so both fail.
bool number(const char* s, double& v) {
    char* end = nullptr;
    v = std::strtod(s, &end);
    return end != s && *end == 0;
}

// Reads the arguments into c; false on anything it does not know.
bool parse(int argc, char** argv, Command& c) {
    if (argc < 2)
        return false;
    // Any word is taken as the verb here; main compares it with the three it knows.
    c.verb = argv[1];
    pagegen::PageSpec& s = c.spec;
    struct IntOption {
        const char* name;
        int* field;
    };
    // The tables hold pointers into c, so a match writes the caller's Command directly. A new
    // integer option needs just one more row.
    const IntOption ints[] = {{"--width", &s.width},         {"--height", &s.height},
                              {"--pitch", &s.pitch},         {"--line-pitch", &s.linePitch},
                              {"--lines", &s.lineCount},     {"--chars", &s.charsPerLine},
                              {"--quality", &s.jpegQuality}, {"--page-number", &s.pageNumber},
                              {"--pages", &c.pages}};
    struct FlagOption {
        const char* name;
        bool* field;
        bool value;
    };
    // The third column is the value to store, since some options switch off a field that starts
    // true: --continued clears startsParagraph.
    const FlagOption flags[] = {{"--two-tiers", &s.twoTiers, true},
                                {"--picture", &s.picture, true},
                                {"--illustration", &s.illustration, true},
                                {"--noise", &s.scanNoise, true},
                                {"--no-furigana", &s.furigana, false},
                                {"--running-head", &s.runningHead, true},
                                {"--continued", &s.startsParagraph, false},
                                {"--colour", &c.colour, true},
                                {"--png", &c.png, true},
                                {"--dir", &c.dir, true},
                                {"--no-truth", &c.truth, false}};
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        bool known = false;
        for (const FlagOption& f : flags)
            if (a == f.name) {
                *f.field = f.value;
                known = true;
            }
        // Taken before any branch moves i on, so it tells whether a value follows the option
        // itself.
        const bool hasValue = i + 1 < argc;
        double v = 0.0;
        for (const IntOption& o : ints)
            if (a == o.name) {
                // The increment consumes the value, so the loop does not meet it again as an
                // argument. The cast drops a fraction: 12.7 is stored as 12.
                if (!hasValue || !number(argv[++i], v))
                    return false;
                *o.field = int(v);
                known = true;
            }
        if (a == "--seed" || a == "--tilt" || a == "--font") {
            if (!hasValue)
                return false;
            // The value is taken whatever it begins with, so "--tilt -0.008" works although -0.008
            // looks like an option.
            const char* value = argv[++i];
            if (a == "--font")
                s.fontPath = value;
            else if (!number(value, v))
                return false;
            else if (a == "--seed")
                s.seed = uint64_t(v);
            else
                s.tilt = v;
            known = true;
        }
        // What no table matched is either a mistyped option, refused for its dash, or OUT, which
        // may be given once.
        if (!known) {
            if (!a.empty() && a[0] == '-')
                return false;
            if (!c.out.empty())
                return false;
            c.out = a;
        }
    }
    return !c.out.empty();
}

// The size test comes first because s.size() - n is unsigned and would wrap round for an s shorter
// than tail.
bool endsWith(const std::string& s, const char* tail) {
    const std::size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

int writePage(Command& c) {
    // Either the flag or the name selects PNG, and the ending is compared with case. Any other
    // name gives a JPEG.
    const bool png = c.png || endsWith(c.out, ".png");
    c.spec.encoding =
        png ? (c.colour ? pagegen::Encoding::ColourPng : pagegen::Encoding::GreyPng)
            : (c.colour ? pagegen::Encoding::ColourJpeg : pagegen::Encoding::GreyJpeg);
    const pagegen::Page page = pagegen::renderPage(c.spec);
    if (page.width == 0) {
        std::fprintf(stderr, "pagegen: cannot load the font\n");
        return 1;
    }
    const std::string bytes = pagegen::encodePage(page, c.spec.encoding, c.spec.jpegQuality);
    // "out/a.png" gives "out/a.json"; a name without a dot just gets ".json" added.
    const std::size_t dot = c.out.rfind('.');
    const std::string json = (dot == std::string::npos ? c.out : c.out.substr(0, dot)) + ".json";
    FILE* f = std::fopen(c.out.c_str(), "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands before ok so that the file is closed even after a short write. Its result
    // counts too, as buffered bytes may reach the disk only then.
    ok = f && std::fclose(f) == 0 && ok;
    // The truth is written only after the image succeeded.
    if (ok && c.truth) {
        const std::string t = pagegen::truthJson(page.truth);
        FILE* g = std::fopen(json.c_str(), "wb");
        ok = g && std::fwrite(t.data(), 1, t.size(), g) == t.size();
        ok = g && std::fclose(g) == 0 && ok;
    }
    if (!ok) {
        std::fprintf(stderr, "pagegen: cannot write %s\n", c.out.c_str());
        return 1;
    }
    return 0;
}

int writeBook(Command& c) {
    std::vector<pagegen::BookPage> pages;
    if (c.verb == "sample") {
        // The sample book takes nothing but the seed from the spec; its pages bring their own
        // settings.
        pages = pagegen::sampleBook(c.spec.seed);
    } else {
        c.spec.encoding =
            c.png ? (c.colour ? pagegen::Encoding::ColourPng : pagegen::Encoding::GreyPng)
                  : (c.colour ? pagegen::Encoding::ColourJpeg : pagegen::Encoding::GreyJpeg);
        for (int i = 0; i < c.pages; ++i) {
            pagegen::BookPage p;
            // Each page starts as a copy of the whole spec, so --continued or --tilt holds for all
            // of them. With --seed 5 --page-number 10 the second page gets seed 6 and number 11.
            // The name stays empty, which leaves it to pageFileName.
            p.spec = c.spec;
            p.spec.seed = c.spec.seed + uint64_t(i);
            p.spec.pageNumber = c.spec.pageNumber + i;
            pages.push_back(p);
        }
    }
    if (pagegen::writeBook(c.out, pages, !c.dir, c.truth).empty()) {
        std::fprintf(stderr, "pagegen: cannot write the book %s\n", c.out.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Command c;
    if (!parse(argc, argv, c) || (c.verb != "page" && c.verb != "book" && c.verb != "sample")) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Encoder failures arrive here as exceptions, while a missing font or a failed write comes
    // back as a return value.
    try {
        return c.verb == "page" ? writePage(c) : writeBook(c);
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "pagegen: %s\n", e.what());
        return 1;
    }
}
