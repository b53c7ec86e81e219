// qLTDumpPagesLoad.h: reading and decoding one page image of a book.
//
//   loadImage   the page image of an archive entry or a file, or null (two forms)
#pragma once

#include <string>

#include "platform/qLTPlatformImage.h"

// archive is null for a directory book, whose entry is a file path. Prints the
// loading messages on standard output. The caller owns the result.
qLTPageImage* loadImage(const char* archive, const std::string& entry);

// loadImage, appending the loading messages to messages instead of printing
// them, for the caller to print in its own order; null prints them.
qLTPageImage* loadImage(const char* archive, const std::string& entry, std::string* messages);
