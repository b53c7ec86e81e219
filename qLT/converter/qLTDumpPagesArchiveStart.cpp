// qLTDumpPagesArchiveStart.cpp: where the first entry of a zip archive lies in its file.
//
// See qLTDumpPagesArchiveStart.h for the function index and the method.
#include "converter/qLTDumpPagesArchiveStart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint64_t kEndRecordBytes = 22;
constexpr std::uint64_t kMaxCommentBytes = 65535;
constexpr std::uint64_t kLocatorBytes = 20;
constexpr std::uint64_t kEndRecord64Bytes = 56;
constexpr std::uint64_t kCentralHeaderBytes = 46;
constexpr std::uint64_t kMaxDirectoryBytes = std::uint64_t{256} << 20;
constexpr std::uint32_t kInZip64Field = 0xFFFFFFFFu;
constexpr std::uint16_t kZip64ExtraId = 0x0001;

std::uint64_t little(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

bool readAt(int fd, std::uint64_t offset, std::uint8_t* out, std::uint64_t n) {
    while (n > 0) {
        const ssize_t got = ::pread(fd, out, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        offset += static_cast<std::uint64_t>(got);
        n -= static_cast<std::uint64_t>(got);
    }
    return true;
}

// The central directory as its end record describes it.
struct Directory {
    std::uint64_t entries = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0; // as the record gives it, before the bytes in front
    std::uint64_t end = 0;    // file position of the (zip64) end record
};

// The zip64 end record that a locator just before position at names, if any.
bool readZip64End(int fd, std::uint64_t at, Directory& d) {
    std::uint8_t locator[kLocatorBytes];
    if (at < kLocatorBytes || !readAt(fd, at - kLocatorBytes, locator, kLocatorBytes) ||
        std::memcmp(locator, "PK\x06\x07", 4) != 0)
        return false;
    const std::uint64_t end = little(locator + 8, 8);
    std::uint8_t record[kEndRecord64Bytes];
    if (!readAt(fd, end, record, kEndRecord64Bytes) || std::memcmp(record, "PK\x06\x06", 4) != 0)
        return false;
    d.entries = little(record + 32, 8);
    d.size = little(record + 40, 8);
    d.offset = little(record + 48, 8);
    d.end = end;
    return true;
}

bool findDirectory(int fd, std::uint64_t fileSize, Directory& d) {
    if (fileSize < kEndRecordBytes)
        return false;
    const std::uint64_t tail = std::min(fileSize, kEndRecordBytes + kMaxCommentBytes);
    std::vector<std::uint8_t> bytes(tail);
    const std::uint64_t base = fileSize - tail;
    if (!readAt(fd, base, bytes.data(), tail))
        return false;
    for (std::uint64_t i = tail - kEndRecordBytes + 1; i-- > 0;) {
        const std::uint8_t* p = bytes.data() + i;
        if (std::memcmp(p, "PK\x05\x06", 4) != 0)
            continue;
        if (readZip64End(fd, base + i, d))
            return true;
        d.entries = little(p + 10, 2);
        d.size = little(p + 12, 4);
        d.offset = little(p + 16, 4);
        d.end = base + i;
        return true;
    }
    return false;
}

// The local header offset of a central header whose 32-bit field says that
// the zip64 extra field holds it. False when the extra field does not.
bool zip64Offset(const std::uint8_t* header, const std::uint8_t* extra, std::uint64_t length,
                 std::uint64_t& offset) {
    while (length >= 4) {
        const std::uint64_t id = little(extra, 2);
        const std::uint64_t size = little(extra + 2, 2);
        if (size > length - 4)
            return false;
        if (id == kZip64ExtraId) {
            // Its fields are present in this order, each only when needed.
            std::uint64_t at = 0;
            if (little(header + 24, 4) == kInZip64Field)
                at += 8; // uncompressed size
            if (little(header + 20, 4) == kInZip64Field)
                at += 8; // compressed size
            if (at + 8 > size)
                return false;
            offset = little(extra + 4 + at, 8);
            return true;
        }
        extra += 4 + size;
        length -= 4 + size;
    }
    return false;
}

} // namespace

long long firstEntryOffset(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size <= 0)
        return -1;
    Directory d;
    if (!findDirectory(fd, static_cast<std::uint64_t>(st.st_size), d))
        return -1;
    if (d.entries == 0 || d.size > kMaxDirectoryBytes || d.offset > d.end ||
        d.size > d.end - d.offset || d.size / kCentralHeaderBytes < d.entries)
        return -1;
    const std::uint64_t inFront = d.end - d.offset - d.size;
    std::vector<std::uint8_t> directory(d.size);
    if (!readAt(fd, inFront + d.offset, directory.data(), d.size))
        return -1;
    std::uint64_t first = UINT64_MAX;
    std::uint64_t at = 0;
    for (std::uint64_t i = 0; i < d.entries; ++i) {
        const std::uint8_t* h = directory.data() + at;
        if (d.size - at < kCentralHeaderBytes || std::memcmp(h, "PK\x01\x02", 4) != 0)
            return -1;
        const std::uint64_t name = little(h + 28, 2);
        const std::uint64_t extra = little(h + 30, 2);
        const std::uint64_t comment = little(h + 32, 2);
        const std::uint64_t length = kCentralHeaderBytes + name + extra + comment;
        if (d.size - at < length)
            return -1;
        std::uint64_t offset = little(h + 42, 4);
        if (offset == kInZip64Field &&
            !zip64Offset(h, h + kCentralHeaderBytes + name, extra, offset))
            return -1;
        first = std::min(first, offset);
        at += length;
    }
    if (first > static_cast<std::uint64_t>(st.st_size) - inFront)
        return -1;
    return static_cast<long long>(inFront + first);
}
