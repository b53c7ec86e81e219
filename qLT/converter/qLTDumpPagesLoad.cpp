// qLTDumpPagesLoad.cpp: reading and decoding one page image of a book.
//
//   (file-local) readArchiveEntry, locateEntry, locateIndexed, readCurrentEntry
//                                  the bytes of an archive entry
//   (file-local) readWholeFile     the bytes of a page file
//   (file-local) allocate, decoderFor, say
//   (file-local) isSystemReason, noteSystemFailure   the reasons of the system, counted
//
// Method: the bytes come whole into one buffer, from the book's zip archive
// (opened anew by each call, so concurrent calls share no handle; the entry is
// found through the book's index when there is one, else by walking the entry
// list) or from the file; then the name's extension, from its last '.' on and
// ignoring ASCII case, picks the JPEG or the PNG decoder; the content never
// does. Failures print their messages on standard output, each in one call
// and flushed, or append them to the caller's buffer; a damaged archive entry,
// and a page file that does not open or is no regular file, also say why on
// standard error.
// Bytes that cannot be trusted are not decoded at all: an entry or file of
// more than kMaxEntryBytes, a read that fails or ends early, and an archive
// entry whose checksum does not match. A read that the system failed (errno
// EMFILE, ENFILE, ENOMEM, EIO, ...) names its reason on standard error and is
// counted in one atomic counter, which the book's driver reads.
#include "converter/qLTDumpPagesLoad.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <minizip/unzip.h>

#include "converter/qLTDumpPagesBook.h"
#include "platform/qLTPlatformDecode.h"
#include "platform/qLTPlatformText.h"

namespace {

// An entry or file claiming more than this is not read.
constexpr std::size_t kMaxEntryBytes = std::size_t{512} << 20;

struct Bytes {
    std::unique_ptr<uint8_t[]> data;
    std::size_t size = 0;
};

void say(std::string* messages, const char* message) {
    if (messages != nullptr) {
        messages->append(message);
        return;
    }
    std::fputs(message, stdout);
    std::fflush(stdout);
}

std::atomic<unsigned long> systemFailures{0};

// True for the errno values by which the system, not the page's data, fails
// an open or a read: running again may succeed.
bool isSystemReason(int error) {
    switch (error) {
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case ENOBUFS:
    case EAGAIN:
    case EIO:
    case ESTALE:
    case ETIMEDOUT:
        return true;
    default:
        return false;
    }
}

// Counts a load that the system failed, if error is such a reason.
bool noteSystemFailure(int error) {
    if (!isSystemReason(error))
        return false;
    systemFailures.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// A buffer of size bytes, or null when the size is 0, too large or not there.
bool allocate(Bytes& bytes, std::size_t size) {
    if (size == 0 || size > kMaxEntryBytes)
        return false;
    bytes.data.reset(new (std::nothrow) uint8_t[size]);
    bytes.size = size;
    return bytes.data != nullptr;
}

// Makes the entry named exactly name (compared whole, whatever its length)
// the current one. False when there is none.
bool locateEntry(unzFile zip, const std::string& name) {
    std::vector<char> buffer(name.size() + 1);
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        // Always pass an info record: Debian's minizip dereferences it.
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip, &info, buffer.data(), buffer.size(), nullptr, 0, nullptr,
                                    0) != UNZ_OK)
            return false;
        if (info.size_filename == name.size() &&
            std::memcmp(buffer.data(), name.data(), name.size()) == 0)
            return true;
    }
    return false;
}

// As locateEntry, going straight to the position the index holds for name. A
// name the index lacks, or a position that no longer holds that name (the
// archive changed since it was listed), is looked for by walking the list.
bool locateIndexed(unzFile zip, const qLT::ArchiveIndex& index, const std::string& name) {
    const auto at = index.entries.find(name);
    if (at == index.entries.end())
        return locateEntry(zip, name);
    const unz64_file_pos pos{at->second.directoryOffset, at->second.entryNumber};
    std::vector<char> buffer(name.size() + 1);
    unz_file_info64 info; // always passed: Debian's minizip dereferences it
    if (unzGoToFilePos64(zip, &pos) == UNZ_OK &&
        unzGetCurrentFileInfo64(zip, &info, buffer.data(), buffer.size(), nullptr, 0, nullptr, 0) ==
            UNZ_OK &&
        info.size_filename == name.size() &&
        std::memcmp(buffer.data(), name.data(), name.size()) == 0)
        return true;
    return locateEntry(zip, name);
}

// Reads the current entry whole. Returns null when it was read, else why not:
// "" for an empty entry (nothing to say), or the damage found: a size over the
// limit, an entry that does not open, a read error, a short read, or a
// checksum error reported when the entry closes. When the system failed the
// open or the read, systemError is set to its errno (else left 0).
const char* readCurrentEntry(unzFile zip, Bytes& bytes, int& systemError) {
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return "its header cannot be read";
    if (info.uncompressed_size == 0)
        return "";
    if (info.uncompressed_size > kMaxEntryBytes)
        return "it claims more than 512 MiB";
    if (!allocate(bytes, static_cast<std::size_t>(info.uncompressed_size))) {
        systemError = ENOMEM;
        return "no memory for it";
    }
    errno = 0;
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        systemError = isSystemReason(errno) ? errno : 0;
        return "its local header is missing or does not match the directory";
    }
    std::size_t got = 0;
    int n = 0;
    while (got < bytes.size) {
        const std::size_t chunk = std::min<std::size_t>(bytes.size - got, 1u << 30);
        n = unzReadCurrentFile(zip, bytes.data.get() + got, static_cast<unsigned>(chunk));
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (n < 0 && isSystemReason(errno))
        systemError = errno;
    const int closed = unzCloseCurrentFile(zip);
    if (n < 0)
        return "its data cannot be read or inflated";
    if (got != bytes.size)
        return "its data end before its size";
    if (closed != UNZ_OK)
        return "its checksum does not match";
    return nullptr;
}

// The entry's bytes; says "error\n" when the archive does not open and
// "file note found\n" when it holds no such entry, and on standard error why
// a damaged entry was not read.
bool readArchiveEntry(const char* archive, const std::string& entry, const qLT::ArchiveIndex* index,
                      std::string* messages, Bytes& bytes) {
    errno = 0;
    unzFile zip = unzOpen(archive);
    if (zip == nullptr) {
        const int e = errno;
        say(messages, "error\n");
        if (noteSystemFailure(e))
            std::fprintf(stderr, "qvt: error: cannot open \"%s\" for page \"%s\": %s\n", archive,
                         entry.c_str(), std::strerror(e));
        return false;
    }
    const char* why = "";
    int systemError = 0;
    if (!(index != nullptr ? locateIndexed(zip, *index, entry) : locateEntry(zip, entry)))
        say(messages, "file note found\n");
    else
        why = readCurrentEntry(zip, bytes, systemError);
    unzClose(zip);
    if (noteSystemFailure(systemError))
        why = std::strerror(systemError);
    if (why != nullptr && *why != 0)
        std::fprintf(stderr, "qvt: error: page \"%s\" of \"%s\" not read: %s\n", entry.c_str(),
                     archive, why);
    return why == nullptr;
}

// The bytes of a regular file, read whole. A file that does not open, or is no
// regular file (a FIFO, a device, a directory), gets its reason on standard error.
bool readWholeFile(const std::string& path, Bytes& bytes) {
    // O_NONBLOCK: a FIFO in a book directory must not stall the open.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int e = errno;
        noteSystemFailure(e);
        std::fprintf(stderr, "qvt: error: cannot open page \"%s\": %s\n", path.c_str(),
                     std::strerror(e));
        return false;
    }
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!regular)
        std::fprintf(stderr, "qvt: error: page \"%s\" is not a regular file; not read\n",
                     path.c_str());
    const bool sized =
        regular && st.st_size > 0 && static_cast<unsigned long long>(st.st_size) <= kMaxEntryBytes;
    bool ok = sized && allocate(bytes, static_cast<std::size_t>(st.st_size));
    int systemError = sized && !ok ? ENOMEM : 0;
    std::size_t got = 0;
    while (ok && got < bytes.size) {
        const ssize_t n = read(fd, bytes.data.get() + got, bytes.size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && isSystemReason(errno))
            systemError = errno;
        if (n <= 0)
            ok = false;
        else
            got += static_cast<std::size_t>(n);
    }
    close(fd);
    if (noteSystemFailure(systemError))
        std::fprintf(stderr, "qvt: error: cannot read page \"%s\": %s\n", path.c_str(),
                     std::strerror(systemError));
    return ok;
}

using Decoder = qLTPageImagePtr (*)(const uint8_t*, std::size_t);

// The decoder for the entry's extension (from its last '.', or the whole entry
// when it has none), or null.
Decoder decoderFor(const std::string& entry) {
    const std::size_t dot = entry.rfind('.');
    const std::size_t from = dot == std::string::npos ? 0 : dot;
    const std::string_view ext = std::string_view(entry).substr(from);
    if (qLTSameIgnoringCase(ext, ".jpg") || qLTSameIgnoringCase(ext, ".jpeg"))
        return qLTDecodeJpeg;
    if (qLTSameIgnoringCase(ext, ".png"))
        return qLTDecodePng;
    return nullptr;
}

} // namespace

unsigned long systemLoadFailures() {
    return systemFailures.load(std::memory_order_relaxed);
}

void countSystemFailure() {
    systemFailures.fetch_add(1, std::memory_order_relaxed);
}

qLTPageImagePtr loadImage(const char* archive, const std::string& entry) {
    return loadImage(archive, entry, nullptr, nullptr);
}

qLTPageImagePtr loadImage(const char* archive, const std::string& entry,
                          const qLT::ArchiveIndex* index, std::string* messages) {
    Bytes bytes;
    const bool read = archive != nullptr ? readArchiveEntry(archive, entry, index, messages, bytes)
                                         : readWholeFile(entry, bytes);
    const Decoder decode = decoderFor(entry);
    qLTPageImagePtr image =
        read && decode != nullptr ? decode(bytes.data.get(), bytes.size) : nullptr;
    if (image == nullptr)
        say(messages, "image is not build\n");
    return image;
}
