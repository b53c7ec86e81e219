// The command line, book listing and writing d.qvd into archives and directories.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "converter/qLTDumpPagesBook.h"
#include "converter/qLTDumpPagesRecord.h"
#include "testsupport.h"

using qvttest::blankPng;
using qvttest::parseDataFile;
using qvttest::runQvt;
using qvttest::RunResult;
using qvttest::TempDir;
using qvttest::ZipEntry;

namespace {

std::vector<std::string> names(const qvttest::Qvd& qvd) {
    std::vector<std::string> v;
    for (const auto& p : qvd.pages)
        v.push_back(p.name);
    return v;
}

// The name must match exactly, case and folder included, and the first match wins. A missing entry
// fails the test but does not stop it: the caller goes on with an empty string, so check the size
// before indexing into the result.
std::string zipData(const std::string& archive, const std::string& entry) {
    for (const ZipEntry& e : qvttest::readZip(archive))
        if (e.name == entry)
            return e.data;
    ADD_FAILURE() << "no entry " << entry << " in " << archive;
    return "";
}

int countEntries(const std::string& archive, const std::string& entry) {
    const auto entries = qvttest::readZip(archive);
    return static_cast<int>(std::count_if(entries.begin(), entries.end(),
                                          [&](const ZipEntry& e) { return e.name == entry; }));
}

// Cuts from the start of the last summary line to the end of the output, so anything printed after
// that line would fail the comparison too. For "a\nb d.qvd size is 9 bytes\n" the match is at 4
// and the newline before it at 1, so the cut starts at 2. With no newline before the match, rfind
// gives npos, and npos + 1 wraps to 0, the start of the output.
std::string summaryOf(const std::string& out) {
    const std::size_t at = out.rfind("d.qvd size is");
    return at == std::string::npos ? "" : out.substr(out.rfind('\n', at) + 1);
}

} // namespace

TEST(CommandLine, BannerWithoutArguments) {
    const RunResult r = runQvt({});
    EXPECT_EQ(r.status, 0);
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    EXPECT_EQ(r.out, "qvt 1.01 beta8 2011-03-11 (cpu core count is " + std::to_string(cores) +
                         ")\nUsage: qvt [-v] <archive_name|directory_name>...\n");
    EXPECT_EQ(r.err, "");
}

TEST(CommandLine, OptionsAloneDoNothing) {
    // The words after -j, -p, -jq, -PC and -b must be taken as option values. Read as books they
    // could not be opened, and that would show as status 1 and an error line. Options are accepted
    // in either case.
    const std::vector<std::vector<std::string>> cases = {{"-v"},
                                                         {"-nocomp"},
                                                         {"-V", "-NOCOMP"},
                                                         {"-j", "5"},
                                                         {"-p", "x", "-jq", "y", "-PC", "z"},
                                                         {"-b", "book"}};
    for (const auto& args : cases) {
        SCOPED_TRACE("args " + testing::PrintToString(args));
        const RunResult r = runQvt(args);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
        EXPECT_EQ(r.err, "") << args[0];
    }
}

TEST(CommandLine, VerboseAndValuedOptions) {
    TempDir t;
    const std::string book = t.file("book.zip");
    qvttest::makeZip(book, {{"p.png", blankPng()}});
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> processing; // books named by processing lines, in order
        int status;                          // 1: a book argument could not be read
    };
    // An option acts from its place onwards: with {book, "-v", book} the first conversion is
    // silent and only the second prints a processing line. A -j at the very end has no value to
    // take and is treated as a book name, hence status 1. A -j before the book swallows it, so
    // nothing is processed.
    const Case cases[] = {
        {{"-V", book}, {book}, 0},
        {{"-v", book, "-j"}, {book, "-j"}, 1},
        {{"-j", "5", "-v", book}, {book}, 0},
        {{book, "-v", book}, {book}, 0},
        {{"-v", "-nocomp", "-j", book}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("args " + testing::PrintToString(c.args));
        const RunResult r = runQvt(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        std::vector<std::string> seen;
        std::size_t at = 0;
        // The searched text is 12 characters long, quote included. For processing "-j" found at 0
        // the closing quote is at 14, so 14 - 0 - 12 = 2 characters are taken. The search goes on
        // from that quote, so the loop always advances.
        while ((at = r.out.find("processing \"", at)) != std::string::npos) {
            const std::size_t end = r.out.find("\"\n", at + 12);
            seen.push_back(r.out.substr(at + 12, end - at - 12));
            at = end;
        }
        EXPECT_EQ(seen, c.processing) << r.out;
    }
}

TEST(CommandLine, SummaryLineAndHeader) {
    TempDir t;
    const std::string book = t.file("b.zip");
    // Two of the five entries count as pages: the ending must close the name, so x.jpeg.bak is
    // out. Pages are ordered by their full entry name and only then lose the folder, which is why
    // p2.JPG comes before p1.png.
    qvttest::makeZip(book, {{"p2.JPG", blankPng()},
                            {"sub/p1.png", blankPng()},
                            {"notes.txt", "text"},
                            {"x.jpeg.bak", "bak"},
                            {"img/", ""}});
    const RunResult r = runQvt({book});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string file = zipData(book, "d.qvd");
    // Fatal, because the next lines index into the data. The first two bytes can be checked
    // without unscrambling, since the scramble leaves them as they are.
    ASSERT_GE(file.size(), 20u);
    EXPECT_EQ(file[0], 1);
    EXPECT_EQ(file[1], 1);
    const qvttest::Qvd qvd = parseDataFile(file);
    EXPECT_EQ(qvd.pageCount, 2);
    EXPECT_EQ(names(qvd), (std::vector<std::string>{"p2.JPG", "p1.png"}));
    EXPECT_EQ(summaryOf(r.out), book + " 0 text page(s), 2 illustlation page(s), d.qvd size is " +
                                    std::to_string(file.size()) + " bytes\n");
}

// The second run has to replace the entry written by the first and give the same bytes, so the
// data may depend on nothing but the pages. The undecodable b.jpg makes sure that a page that
// fails to load is stable as well.
TEST(ArchiveBook, RunTwiceKeepsOneEntry) {
    TempDir t;
    const std::string book = t.file("b.zip");
    qvttest::makeZip(book, {{"a.png", blankPng()}, {"b.jpg", "not a jpeg"}});
    ASSERT_EQ(runQvt({book}).status, 0);
    const std::string first = zipData(book, "d.qvd");
    ASSERT_EQ(runQvt({book}).status, 0);
    EXPECT_EQ(countEntries(book, "d.qvd"), 1);
    EXPECT_EQ(zipData(book, "d.qvd"), first);
    EXPECT_EQ(zipData(book, "a.png"), blankPng());
}

// An existing data file is recognised in any folder and in any mix of case, and is rewritten under
// its own name at its own index. The count of 2 shows that no second d.qvd was added, and the page
// count that the old content is gone.
TEST(ArchiveBook, ExistingEntryKeepsItsName) {
    for (const std::string existing : {"sub/D.QVD", "D.qvd", "x/y/d.QVD"}) {
        SCOPED_TRACE(existing);
        TempDir t;
        const std::string book = t.file("b.zip");
        qvttest::makeZip(book, {{existing, "old data"}, {"a.png", blankPng()}});
        ASSERT_EQ(runQvt({book}).status, 0);
        const auto entries = qvttest::readZip(book);
        ASSERT_EQ(entries.size(), 2u) << existing;
        EXPECT_EQ(entries[0].name, existing);
        EXPECT_EQ(parseDataFile(entries[0].data).pageCount, 1) << existing;
    }
}

// An archive entry is a page when its name ends in .jpg, .jpeg or .png in any case, dot included,
// so cpng is left out while a bare .png is taken. listFilesInZipFile keeps the archive's order;
// listBook sorts by byte value, capitals before small letters and p10 before p2, because '1' is
// less than '2'.
TEST(ArchiveBook, PageEntriesAndOrder) {
    TempDir t;
    const std::string book = t.file("b.zip");
    qvttest::makeZip(book, {{"p10.jpg", "x"},
                            {".png", "x"},
                            {"p2.jpg", "x"},
                            {"P2.jpg", "x"},
                            {"a.Jpeg", "x"},
                            {"b.jpgx", "x"},
                            {"cpng", "x"}});
    std::vector<std::string> list;
    ASSERT_TRUE(listFilesInZipFile(book.c_str(), list));
    EXPECT_EQ(list, (std::vector<std::string>{"p10.jpg", ".png", "p2.jpg", "P2.jpg", "a.Jpeg"}));
    const qLT::Book listed = qLT::listBook(book);
    EXPECT_TRUE(listed.isArchive);
    EXPECT_EQ(listed.pages,
              (std::vector<std::string>{".png", "P2.jpg", "a.Jpeg", "p10.jpg", "p2.jpg"}));
}

TEST(ArchiveBook, LongEntryNameReadWhole) {
    TempDir t;
    const std::string book = t.file("b.zip");
    // The name is 3004 bytes long. If it were cut short it would lose its ending too, and the
    // entry would no longer count as a page.
    const std::string name = std::string(3000, 'q') + ".png";
    qvttest::makeZip(book, {{name, "x"}});
    std::vector<std::string> list;
    ASSERT_TRUE(listFilesInZipFile(book.c_str(), list));
    EXPECT_EQ(list, std::vector<std::string>{name});
}

TEST(ArchiveBook, NotAnArchive) {
    TempDir t;
    qvttest::writeFile(t.file("plain.zip"), "this is not a zip archive");
    // Filled beforehand so that the check below proves that a failed listing clears what the
    // caller passed in.
    std::vector<std::string> list = {"stale"};
    EXPECT_FALSE(listFilesInZipFile(t.file("plain.zip").c_str(), list));
    EXPECT_TRUE(list.empty());
    const RunResult r = runQvt({"-v", t.file("plain.zip")});
    EXPECT_EQ(r.status, 1); // nothing could be read
    EXPECT_EQ(r.out, "processing \"" + t.file("plain.zip") + "\"\n");
    EXPECT_EQ(qvttest::readFile(t.file("plain.zip")), "this is not a zip archive");
}

// Directory books use a looser rule than archives: no dot is needed before the ending, so bjpg is
// listed, and so is the sub-directory d.png, because the listing goes by name and not by kind of
// file.
TEST(DirectoryBook, Listing) {
    TempDir t;
    const std::string dir = t.file("scans");
    mkdir(dir.c_str(), 0755);
    for (const char* f : {"a.JPEG", "bjpg", ".hidden.png", "c.gif"})
        qvttest::writeFile(dir + "/" + f, "x");
    mkdir((dir + "/d.png").c_str(), 0755);
    const std::vector<std::string> expect = {dir + "/.hidden.png", dir + "/a.JPEG", dir + "/bjpg",
                                             dir + "/d.png"};
    // Trailing slashes have to be dropped before names are joined on, otherwise the page paths and
    // the output path would differ with the way the argument was typed.
    for (const std::string& arg : {dir, dir + "/", dir + "//"}) {
        SCOPED_TRACE(arg);
        const qLT::Book book = qLT::listBook(arg);
        EXPECT_FALSE(book.isArchive);
        EXPECT_EQ(book.pages, expect) << arg;
        EXPECT_EQ(book.outputPath, dir + "/d.qvd") << arg;
    }
    // A directory that is not there gives an empty list; the caller gets no exception.
    EXPECT_TRUE(qLT::listBook(t.file("missing")).pages.empty());
}

TEST(DirectoryBook, WritesDataFile) {
    TempDir t;
    qvttest::writeFile(t.file("a.jpg"), blankPng()); // a PNG named .jpg does not decode
    const RunResult r = runQvt({t.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string file = qvttest::readFile(t.file("d.qvd"));
    // The page's record takes 34 of these bytes: 28 fixed ones and 6 for "a.jpg" with its closing
    // zero. The other 20 belong to the file as a whole.
    ASSERT_EQ(file.size(), 54u);
    const qvttest::Qvd qvd = parseDataFile(file);
    EXPECT_EQ(qvd.pageCount, 1);
    ASSERT_EQ(qvd.pages.size(), 1u);
    EXPECT_EQ(qvd.pages[0].name, "a.jpg");
    EXPECT_FALSE(qvd.pages[0].hasCells);
    // A second run truncates and rewrites it.
    qvttest::writeFile(t.file("d.qvd"), std::string(500, 'x'));
    ASSERT_EQ(runQvt({t.path()}).status, 0);
    // The 500 bytes put there before are longer than the 54 of the data file, so a leftover tail
    // would show here.
    EXPECT_EQ(qvttest::readFile(t.file("d.qvd")), file);
}

TEST(DirectoryBook, FailedWriteIsReportedAndKeepsWhatWasThere) {
    TempDir t;
    qvttest::writeFile(t.file("a.png"), blankPng());
    // d.qvd is a directory holding a file: it cannot be replaced by the data file.
    mkdir(t.file("d.qvd").c_str(), 0755);
    qvttest::writeFile(t.file("d.qvd") + "/keep", "kept");
    const std::string other = t.file("other");
    mkdir(other.c_str(), 0755);
    qvttest::writeFile(other + "/b.png", blankPng());
    const RunResult r = runQvt({t.path(), other});
    // One failed book is enough for status 1, even though the book after it is converted.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("could not write d.qvd of \"" + t.path() + "\""), std::string::npos)
        << r.err;
    EXPECT_EQ(qvttest::readFile(t.file("d.qvd") + "/keep"), "kept");
    // The summary line is still printed, and the next book is still converted.
    EXPECT_NE(r.out.find(t.path() + " 0 text page(s), 1 illustlation page(s)"), std::string::npos);
    EXPECT_EQ(parseDataFile(qvttest::readFile(other + "/d.qvd")).pageCount, 1);
    // No temporary file is left behind.
    const qLT::Book listing = qLT::listBook(t.path());
    EXPECT_EQ(listing.pages, std::vector<std::string>{t.path() + "/a.png"});
}

TEST(FailedWrite, FileSizeLimitKeepsTheOldFile) {
    // A file size limit makes every write of the data file (or of the archive's
    // temporary copy) fail, also for root.
    TempDir t;
    const std::string book = t.file("b.zip");
    qvttest::makeZip(book, {{"a.png", blankPng()}, {"d.qvd", "old"}});
    const std::string dir = t.file("dir");
    mkdir(dir.c_str(), 0755);
    qvttest::writeFile(dir + "/a.png", blankPng());
    qvttest::writeFile(dir + "/d.qvd", "old");
    // The whole archive is kept for comparison, not just its entries, so that a partly rewritten
    // directory or header would show as well.
    const std::string archiveBefore = qvttest::readFile(book);
    qvttest::RunOptions limited;
    // A data file for one page without cells and with a five-character name takes 54 bytes, so 40
    // stops it partway. The archive copy is far longer, as its zip headers alone exceed the limit.
    limited.fileSizeLimit = 40;
    for (const std::string& target : {book, dir}) {
        SCOPED_TRACE(target);
        const RunResult r = runQvt({target}, limited);
        EXPECT_EQ(r.status, 1) << target;
        EXPECT_NE(r.err.find("could not write d.qvd of \"" + target + "\""), std::string::npos)
            << r.err;
        EXPECT_NE(r.out.find(target + " 0 text page(s), 1 illustlation page(s)"),
                  std::string::npos);
    }
    EXPECT_EQ(qvttest::readFile(book), archiveBefore);
    EXPECT_EQ(qvttest::readFile(dir + "/d.qvd"), "old");
    EXPECT_EQ(qLT::listBook(dir).pages, std::vector<std::string>{dir + "/a.png"});
}
