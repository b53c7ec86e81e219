// qLTDumpPages.h: converting one book into its data file "d.qvd".
//
//   verbose, processorCount            settings of the command line
//   typical_width, typical_height,
//   middleHint                         book-wide values of the sampling pass
//   qLT::qLTDumpPages                  convert one book (sample, analyse, write)
//
// The rest of the converter: the listing of a book (qLTDumpPagesBook.h), page
// loading (qLTDumpPagesLoad.h), the worker pool (qLTDumpPagesPool.h), the
// memory budget (qLTDumpPagesMemory.h), the page worker and its slot
// (qLTDumpPagesWorker.h), the data file's bytes (qLTDumpPagesRecord.h), its
// writers (qLTDumpPagesWrite.h, with qLTDumpPagesArchiveStart.h and
// qLTDumpPagesInterrupt.h) and, for the tests and tools, its reader
// (qLTDumpPagesRead.h).
#pragma once

#include <string>
#include <vector>

extern int verbose;
extern int processorCount;
extern int typical_width;
extern int typical_height;
extern int middleHint;

namespace qLT {

struct ArchiveIndex;

// Converts one book. Returns false when the book has pages but its data file
// could not be written, or was written without a page that a reason of the
// system (not its data) kept from loading or from being analysed (error lines
// were printed on standard error).
//   1. index: where the archive's pages lie (the book's listing builds it);
//      null for an archive book builds it here.
bool qLTDumpPages(const char* bookName, const char* archive, const std::vector<std::string>& pages,
                  const std::string& outputPath, const ArchiveIndex* index = nullptr);

} // namespace qLT
