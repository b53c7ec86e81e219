// qLTDumpPagesLoad.h: reading and decoding one page image of a book.
//
//   loadImage            the page image of an archive entry or a file, or null (two forms)
//   systemLoadFailures   how many pages the system (not their data) kept from loading
//   countSystemFailure   counts one more such page
#pragma once

#include <string>

#include "platform/qLTPlatformImage.h"

namespace qLT {
struct ArchiveIndex;
}

// archive is null for a directory book, whose entry is a file path. Prints the
// loading messages on standard output. The returned pointer is the page
// image's one owner.
qLTPageImagePtr loadImage(const char* archive, const std::string& entry);

// loadImage, with two choices of the caller:
//   1. index: where the archive's entries lie (qLTDumpPagesBook.h), so that the
//      entry is found without walking the list; null walks it.
//   2. messages: the loading messages are appended to it instead of printed,
//      for the caller to print in its own order; null prints them.
qLTPageImagePtr loadImage(const char* archive, const std::string& entry,
                          const qLT::ArchiveIndex* index, std::string* messages);

// The number of loadImage calls, since the process started, whose page could
// not be opened or read for a reason of the system (too many open files, no
// memory, an I/O error, ...) rather than of its data; each named that reason
// with the page on standard error. Safe to read from any thread.
//   1. It also counts the pages counted by countSystemFailure.
unsigned long systemLoadFailures();

// Counts a page that the system kept from being analysed once it was loaded
// (no memory for its rasters), as systemLoadFailures counts a failed load.
void countSystemFailure();
