// qLTDumpPages.h: converting one book into its data file "d.qvd".
//
//   verbose, processorCount            settings of the command line
//   typical_width, typical_height,
//   middleHint                         book-wide values of the sampling pass
//   threadArg, threadFunc              one page worker and its slot
//   qLT::qLTDumpPages                  convert one book (sample, analyse, write)
//   listFilesInZipFile                 page entries of a zip archive
//   listDirectoryPages                 page files of a directory (one level)
//   qLT::listBook                      a book's sorted page list and output path
//   qLT::appendPageRecord              one page record of the data file
//   qLT::scrambleBuffer                XOR scramble from byte 2 on
//   writeToZipFile, writeDirectoryFile write the data file (atomically)
#pragma once

#include <pthread.h>

#include <string>
#include <vector>

#include "qLTPage.h"

extern int verbose;
extern int processorCount;
extern int typical_width;
extern int typical_height;
extern int middleHint;

// One worker slot: the page it names and the page object it leaves behind.
struct threadArg {
    pthread_t thread;
    qLT::qLTPage* page = nullptr;
    double tiltCorrection = 0.0;
    std::string archive;
    std::string path;
};

// Analyses the page of one slot; the start routine of a worker thread.
void* threadFunc(void* slot);

// Fills list with the page entries of the zip archive at path, in archive order.
// Returns false (list empty) when the path does not open as a zip archive.
bool listFilesInZipFile(const char* path, std::vector<std::string>& list);

// Fills list with dir joined to each entry name whose lower-cased form ends in
// "jpg", "jpeg" or "png". Returns false (list empty, errno set) when dir cannot
// be read as a directory.
bool listDirectoryPages(const std::string& dir, std::vector<std::string>& list);

// Writes data as the entry "d.qvd" (or replaces an entry named d.qvd in any case
// and any folder). Returns false and sets error when the archive was not written;
// the archive is then left as it was.
bool writeToZipFile(const char* archive, const char* entry, const char* data, unsigned long length,
                    std::string* error);

// Writes data to path through a temporary file in the same directory that is
// synced and renamed over path. Returns false and sets error on failure; the
// old file is then left as it was.
bool writeDirectoryFile(const std::string& path, const char* data, std::size_t length,
                        std::string* error);

namespace qLT {

// Largest page count and page-name length (name plus its NUL) a data file holds.
constexpr int kMaxPages = 65535;
constexpr std::size_t kMaxNameBytes = 65534;

struct Book {
    std::string name;               // the argument as typed
    bool isArchive = false;         // zip archive, or a directory
    std::vector<std::string> pages; // sorted byte-wise
    std::string outputPath;         // directory books: dir joined with "d.qvd"
};

// Lists a book argument: a zip archive when it opens as one, else a directory.
// An argument that is neither gets no pages and an error line on standard error.
Book listBook(const std::string& argument);

// Converts one book. Returns false when the book has pages but its data file
// could not be written (an error line was printed on standard error).
bool qLTDumpPages(const char* bookName, const char* archive, const std::vector<std::string>& pages,
                  const std::string& outputPath);

// The text of a list entry after its last '/'.
std::string pageName(const std::string& entry);

// Appends the page record of page. A page whose block would not fit the 16-bit
// length is written without cells (a warning goes to standard error). Returns
// true when the record carries cells.
bool appendPageRecord(std::vector<char>& buffer, const qLTPage& page, double tiltCorrection,
                      const std::string& entry);

// XORs bytes 2 .. N-1 with key byte (i + N) mod 16; its own inverse.
void scrambleBuffer(std::vector<char>& buffer, const char* key);

// The key built in with the QVT_XOR_KEY setting.
const char* xorKey();

} // namespace qLT
