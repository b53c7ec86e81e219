// qLTDumpPagesLoad.h: reading and decoding one page image of a book.
//
//   loadImage   the page image of an archive entry or a file, or null (two forms)
#pragma once

#include <string>

#include "platform/qLTPlatformImage.h"

namespace qLT {
struct ArchiveIndex;
}

// archive is null for a directory book, whose entry is a file path. Prints the
// loading messages on standard output. The caller owns the result.
qLTPageImage* loadImage(const char* archive, const std::string& entry);

// loadImage, with two choices of the caller:
//   1. index: where the archive's entries lie (qLTDumpPagesBook.h), so that the
//      entry is found without walking the list; null walks it.
//   2. messages: the loading messages are appended to it instead of printed,
//      for the caller to print in its own order; null prints them.
qLTPageImage* loadImage(const char* archive, const std::string& entry,
                        const qLT::ArchiveIndex* index, std::string* messages);
