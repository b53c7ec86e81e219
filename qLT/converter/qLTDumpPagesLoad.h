// qLTDumpPagesLoad.h: reading and decoding one page image of a book.
//
//   loadImage            the page image of an archive entry or a file, or null
//   systemLoadFailures   how many loads the system (not the page's data) kept from reading
#pragma once

#include <string>

#include "platform/qLTPlatformImage.h"

// archive is null for a directory book, whose entry is a file path. Prints the
// loading messages on standard output. The returned pointer is the page
// image's one owner.
qLTPageImagePtr loadImage(const char* archive, const std::string& entry);

// The number of loadImage calls, since the process started, whose page could
// not be opened or read for a reason of the system (too many open files, no
// memory, an I/O error, ...) rather than of its data; each named that reason
// with the page on standard error. Safe to read from any thread.
unsigned long systemLoadFailures();
