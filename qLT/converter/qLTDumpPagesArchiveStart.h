// qLTDumpPagesArchiveStart.h: where the first entry of a zip archive lies in its file.
//
//   firstEntryOffset   file offset of the earliest local header, or -1
//
// Method: the end of central directory record is the last one in the file's
// final 64 KiB and 22 bytes (its zip64 form when a zip64 locator stands just
// before it); the bytes in front of the archive are the record's position
// less the directory's offset and size, as readers that accept a prefix count
// them. The central directory is walked once, each entry's local header
// offset (its zip64 field where the 32-bit one is 0xFFFFFFFF) taken, and the
// smallest, plus the bytes in front, is the first entry's place in the file.
// An archive whose first entry does not start at 0 carries data before it (a
// self-extracting stub, a picture the archive was appended to), which a
// rewrite of the archive would drop.
#pragma once

// The file offset of the first entry of the zip archive open as fd (read
// with pread; the descriptor's position is not used). Returns -1 when the
// file has no readable central directory or no entry; a directory larger
// than 256 MiB is not read (-1).
long long firstEntryOffset(int fd);
