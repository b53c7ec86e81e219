// testsupport.h: fixtures and readers shared by the test suites.
//
//   TempDir                 a fresh directory, removed with its contents
//   readFile / writeFile    whole files as bytes
//   makeZip / readZip       archives built and read with libzip
//   runQvt                  run the qvt program, capture output and status
//   encodeJpeg / encodePng  small images for fixtures
//   unscramble, parseQvd,
//   decodeCellBlock         an independent reader of d.qvd
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fixturefiles.h"
#include "page/qLTPage.h"

namespace qvttest {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
void removeTree(const std::string& path);

// Archives and image files come from the fixture library the page generator uses.
using pagegen::makeZip;
using pagegen::ZipEntry;
// Reads every entry of an archive in archive order.
std::vector<ZipEntry> readZip(const std::string& path);

struct RunResult {
    int status = -1; // exit status, or -1 when the program did not exit normally
    int signal = 0;  // the signal that ended the program, 0 when it exited
    bool hung = false; // killed after RunOptions::watchdogSeconds
    std::string out;
    std::string err;
};
struct RunOptions {
    long fileSizeLimit = -1; // RLIMIT_FSIZE in bytes for the child (SIGXFSZ ignored), -1: none
    bool terminal = false;   // standard output is a pseudo-terminal (out gets what it shows)
    // NAME=VALUE entries added to the child's environment.
    std::vector<std::string> environment;
    // Signals the child starts with ignored (as under nohup). SIGINT, SIGTERM
    // and SIGHUP not named here start with their default action, whatever
    // this process was given.
    std::vector<int> ignoredSignals;
    int watchdogSeconds = 0; // SIGKILL the child after this long (hung is then set); 0: never
};
// Runs qvt with the arguments; stdin is /dev/null.
RunResult runQvt(const std::vector<std::string>& args, const RunOptions& options = {});
// Runs any program with the arguments.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {});

using pagegen::encodeJpeg;
using pagegen::encodePng;
using pagegen::encodePngPalette;

// d.qvd as its consumer reads it.
struct QvdPage {
    double tiltCorrection = 0.0;
    int imageWidth = 0;
    int imageHeight = 0;
    int textTop = 0;
    int textBottom = 0;
    double charPitch = 0.0;
    std::string name;
    bool hasCells = false;
    std::vector<qLT::qLTFurigana> furigana;
    std::string cellBlock;
    std::vector<qLT::qLTChar> cells;
};
struct Qvd {
    int pageCount = 0;
    std::vector<QvdPage> pages;
};
// Undoes the scramble (the operation is its own inverse).
std::string unscramble(const std::string& file, const char* key);
// Parses an unscrambled file; false with a reason when it is malformed.
bool parseQvd(const std::string& plain, Qvd& out, std::string* error);
// Cells of a cell block; false when the block is malformed.
bool decodeCellBlock(const std::string& block, std::vector<qLT::qLTChar>& cells);

} // namespace qvttest
