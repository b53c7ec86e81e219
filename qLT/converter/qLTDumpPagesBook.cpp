// qLTDumpPagesBook.cpp: listing a book's pages.
//
//   (file-local) isArchivePageName, directoryPrefix   page names, the joined path
//   (file-local) reportUnreadableBook, refuseDataBeforeFirstEntry
//                                                      the error lines of a refused book
//
// A book argument that opens as a zip archive (minizip) is an archive book;
// anything else is read as a directory. Archive pages are the entries whose
// name from the last '.' on is ".png", ".jpg" or ".jpeg" in any case;
// directory pages are the entries whose lower-cased name ends in "jpg", "jpeg"
// or "png", dot or not.
// The list is sorted by unsigned byte comparison (std::string's order). An
// argument that is neither, and an archive whose first entry does not start
// at its file's first byte, get an error line on standard error and no pages.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <minizip/unzip.h>

#include "converter/qLTDumpPagesArchiveStart.h"
#include "converter/qLTDumpPagesBook.h"
#include "platform/qLTPlatformText.h"

namespace {

bool isArchivePageName(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string ext = name.substr(dot);
    return qLTSameIgnoringCase(ext, ".png") || qLTSameIgnoringCase(ext, ".jpg") ||
           qLTSameIgnoringCase(ext, ".jpeg");
}

// The directory path without trailing separators, so that joining adds exactly one.
std::string directoryPrefix(const std::string& dir) {
    std::size_t end = dir.size();
    while (end > 1 && dir[end - 1] == '/')
        --end;
    std::string base = dir.substr(0, end);
    if (base != "/")
        base += '/';
    return base;
}

// Says on standard error why a book argument that is no zip archive cannot be
// read as a directory either (it converts to nothing); error is opendir's errno.
void reportUnreadableBook(const std::string& argument, int error) {
    if (error == ENOTDIR)
        std::fprintf(stderr,
                     "qvt: error: \"%s\" is neither a zip archive nor a directory; nothing "
                     "converted\n",
                     argument.c_str());
    else
        std::fprintf(stderr, "qvt: error: cannot read \"%s\": %s; nothing converted\n",
                     argument.c_str(), std::strerror(error));
}

// True, with an error line, when the archive holds data before its first
// entry. An archive that cannot be opened here is checked again when written.
bool refuseDataBeforeFirstEntry(const std::string& archive) {
    const int fd = open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool before = firstEntryOffset(fd) > 0;
    close(fd);
    if (before)
        std::fprintf(stderr,
                     "qvt: error: \"%s\" has a stub or other data before its first entry; "
                     "nothing converted\n",
                     archive.c_str());
    return before;
}

} // namespace

bool listFilesInZipFile(const char* path, std::vector<std::string>& list,
                        qLT::ArchiveIndex* index) {
    list.clear();
    if (index != nullptr)
        index->entries.clear();
    unzFile uf = unzOpen(path);
    if (uf == nullptr)
        return false;
    std::vector<char> name;
    for (int rc = unzGoToFirstFile(uf); rc == UNZ_OK; rc = unzGoToNextFile(uf)) {
        // Always pass an info record: Debian's minizip dereferences it.
        unz_file_info info;
        if (unzGetCurrentFileInfo(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        name.assign(static_cast<std::size_t>(info.size_filename) + 1, '\0');
        if (unzGetCurrentFileInfo(uf, &info, name.data(), static_cast<uLong>(name.size()), nullptr,
                                  0, nullptr, 0) != UNZ_OK)
            break;
        std::string entry(name.data());
        if (!isArchivePageName(entry))
            continue;
        unz64_file_pos pos;
        if (index != nullptr && unzGetFilePos64(uf, &pos) == UNZ_OK)
            index->entries.emplace(
                entry, qLT::ArchiveIndex::Position{pos.pos_in_zip_directory, pos.num_of_file});
        list.push_back(std::move(entry));
    }
    unzClose(uf);
    return true;
}

bool listDirectoryPages(const std::string& dir, std::vector<std::string>& list) {
    list.clear();
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return false;
    const std::string prefix = directoryPrefix(dir);
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        if (qLTEndsWithIgnoringCase(name, "jpg") || qLTEndsWithIgnoringCase(name, "jpeg") ||
            qLTEndsWithIgnoringCase(name, "png"))
            list.push_back(prefix + name);
    }
    closedir(d);
    return true;
}

namespace qLT {

Book listBook(const std::string& argument) {
    Book book;
    book.name = argument;
    book.isArchive = listFilesInZipFile(argument.c_str(), book.pages, &book.index);
    if (book.isArchive && !book.pages.empty() && refuseDataBeforeFirstEntry(argument)) {
        book.pages.clear();
        book.refused = true;
    }
    if (!book.isArchive) {
        if (!listDirectoryPages(argument, book.pages)) {
            reportUnreadableBook(argument, errno);
            book.refused = true;
        }
        book.outputPath = directoryPrefix(argument) + "d.qvd";
    }
    std::sort(book.pages.begin(), book.pages.end());
    return book;
}

} // namespace qLT
