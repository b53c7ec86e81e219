// qLTDumpPagesLoad.h: reading and decoding one page image of a book.
//
//   loadImage   the page image of an archive entry or a file, or null
#pragma once

#include <string>

#include "platform/qLTPlatformImage.h"

// archive is null for a directory book, whose entry is a file path. Prints the
// loading messages on standard output. The returned pointer is the page
// image's one owner.
qLTPageImagePtr loadImage(const char* archive, const std::string& entry);
