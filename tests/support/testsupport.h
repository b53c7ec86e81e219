// testsupport.h: fixtures and readers shared by the test suites.
//
//   TempDir                 a fresh directory, removed with its contents
//   removeTree              a file or a directory with its contents, removed
//   runQvt / runProgram     run the qvt program (or another), capture output and status
//   readFile / writeFile,
//   makeZip / readZip,
//   encodeJpeg / encodePng  (fixturefiles.h) whole files, archives and small images
//   Qvd, QvdPage, unscramble,
//   parseQvd, decodeCellBlock   (converter/qLTDumpPagesRead.h) the independent reader of d.qvd
//   parseDataFile           d.qvd's bytes read with that reader and the build's key
//   blankPng                a blank page file
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "converter/qLTDumpPagesRead.h"
#include "fixturefiles.h"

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

void removeTree(const std::string& path);

// Files, archives and image files come from the fixture library the page generator uses.
using pagegen::makeZip;
using pagegen::readFile;
using pagegen::readZip;
using pagegen::writeFile;
using pagegen::ZipEntry;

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

// d.qvd as its consumer reads it, with a reader that shares no code with the writer.
using qvdread::decodeCellBlock;
using qvdread::parseQvd;
using qvdread::Qvd;
using qvdread::QvdPage;
using qvdread::unscramble;

// The bytes of a d.qvd unscrambled with the build's key and parsed; a file that
// does not parse fails the test (the reason is printed) and gives what was read.
Qvd parseDataFile(const std::string& file);

// A W x H grey PNG of white paper: a page that decodes and holds no text.
std::string blankPng(int w = 8, int h = 8);

} // namespace qvttest
