// qLTDumpPagesBook.h: listing a book's pages.
//
//   listFilesInZipFile   page entries of a zip archive, in archive order
//   listDirectoryPages   page files of one directory level
//   qLT::Book            a listed book: name, kind, sorted pages, output path
//   qLT::listBook        archive or directory, sorted page list, output path
#pragma once

#include <string>
#include <vector>

// Fills list with the page entries of the zip archive at path, in archive order.
// Returns false (list empty) when the path does not open as a zip archive.
bool listFilesInZipFile(const char* path, std::vector<std::string>& list);

// Fills list with dir joined to each entry name whose lower-cased form ends in
// "jpg", "jpeg" or "png". Returns false (list empty, errno set) when dir cannot
// be read as a directory.
bool listDirectoryPages(const std::string& dir, std::vector<std::string>& list);

namespace qLT {

struct Book {
    std::string name;               // the argument as typed
    bool isArchive = false;         // zip archive, or a directory
    std::vector<std::string> pages; // sorted byte-wise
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
