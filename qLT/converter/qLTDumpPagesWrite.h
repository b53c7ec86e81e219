// qLTDumpPagesWrite.h: writing the data file into its book.
//
//   writeToZipFile       add or replace the "d.qvd" entry of an archive (libzip, our file source)
//   writeDirectoryFile   the data file of a directory book
//
// Method: both write a new file beside the one they replace and make it
// durable before it takes the old one's place: a temporary file in the same
// directory (registered so that an interrupt removes it,
// qLTDumpPagesInterrupt.h) gets the old file's owner and group where the
// process may set them and its mode, is written, synced and closed, renamed
// over the old file, and the directory is synced after the rename. An
// archive is opened by libzip on a file source of our own, so libzip does the
// zip format and this file the storage: it reads the archive through a large
// buffer, writes through another, and keeps the archive's leading bytes up to
// the first changed entry by an in-kernel copy (copy_file_range) instead of
// libzip's copy in small blocks. A book path that is a symlink is resolved
// and its target rewritten in its own directory; the link stays a link. Both
// leave the book as it was when they fail, and say why in error; the one
// failure that comes after the rename, a directory that cannot be synced, is
// reported with the new file in place.
#pragma once

#include <cstddef>
#include <string>

// Writes data as the entry "d.qvd" (or replaces an entry named d.qvd in any case
// and any folder). Returns false and sets error when the archive was not written;
// the archive is then left as it was (but see the method on the directory sync).
// Notes:
//  1. An archive with data before its first entry (a self-extracting stub, a
//     picture it was appended to) is not written: a rewrite would drop that data.
//  2. Entries other than d.qvd keep their bytes: those before the first
//     changed entry are copied as they are, the others by libzip.
bool writeToZipFile(const char* archive, const char* entry, const char* data, unsigned long length,
                    std::string* error);

// Writes data to path through a temporary file in the same directory that is
// synced and renamed over path. Returns false and sets error on failure; the
// old file is then left as it was (but see the method on the directory sync).
// Notes:
//  1. path itself is replaced: when it is a symlink, the link (not its target)
//     gives way to the new file.
bool writeDirectoryFile(const std::string& path, const char* data, std::size_t length,
                        std::string* error);
