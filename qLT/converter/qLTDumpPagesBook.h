// qLTDumpPagesBook.h: listing a book's pages.
//
//   qLT::ArchiveIndex    where each page entry lies in its archive
//   listFilesInZipFile   page entries of a zip archive, in archive order (and their index)
//   listDirectoryPages   page files of one directory level
//   qLT::Book            a listed book: name, kind, sorted pages, index, output path
//   qLT::listBook        archive or directory, sorted page list, index, output path
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace qLT {

// The page entries of an archive by name, each with its place in the archive's
// central directory (minizip's unz64_file_pos), so that a page is found in one
// step however many entries the archive holds. Of two entries with one name
// the first is kept, as a walk of the list finds it.
struct ArchiveIndex {
    struct Position {
        std::uint64_t directoryOffset;
        std::uint64_t entryNumber;
    };
    std::unordered_map<std::string, Position> entries;
};

} // namespace qLT

// Fills list with the page entries of the zip archive at path, in archive order,
// and index (when not null) with where each lies. Returns false (list and
// index empty) when the path does not open as a zip archive.
bool listFilesInZipFile(const char* path, std::vector<std::string>& list,
                        qLT::ArchiveIndex* index = nullptr);

// Fills list with dir joined to each entry name whose lower-cased form ends in
// "jpg", "jpeg" or "png". Returns false (list empty, errno set) when dir cannot
// be read as a directory.
bool listDirectoryPages(const std::string& dir, std::vector<std::string>& list);

namespace qLT {

struct Book {
    std::string name;               // the argument as typed
    bool isArchive = false;         // zip archive, or a directory
    std::vector<std::string> pages; // sorted byte-wise
    ArchiveIndex index;             // archive books: where the pages lie
    std::string outputPath;         // directory books: dir joined with "d.qvd"
    bool refused = false;           // not converted, with an error line: see listBook
};

// Lists a book argument: a zip archive when it opens as one, else a directory.
// Notes:
//  1. An argument that is neither gets no pages, an error line on standard
//     error, and refused set.
//  2. An archive with data before its first entry (a self-extracting stub, a
//     picture it was appended to), which a rewrite would drop, is not
//     converted: no pages, an error line, refused set.
Book listBook(const std::string& argument);

} // namespace qLT
