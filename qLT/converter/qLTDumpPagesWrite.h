// qLTDumpPagesWrite.h: writing the data file into its book.
//
//   writeToZipFile       add or replace the "d.qvd" entry of an archive (libzip)
//   writeDirectoryFile   temporary file, fsync, rename over the old file
//
// Both leave the book as it was when they fail, and say why in error.
#pragma once

#include <cstddef>
#include <string>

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
