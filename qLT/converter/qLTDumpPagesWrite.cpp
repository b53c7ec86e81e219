// qLTDumpPagesWrite.cpp: writing the data file into its book.
//
//   (file-local) Replacement, beginReplacement, commitReplacement,
//                discardReplacement, takeOwnerAndMode, directoryOf, writeAllAt
//                                the durable replacement of one file
//   (file-local) ArchiveFile, archiveSource, openForReading, readBuffered,
//                writeBuffered, flushWrites, copyLeadingBytes, beginWrite,
//                commitWrite, seekWithin
//                                libzip's file: buffered reads, buffered writes into
//                                a replacement, leading bytes copied in the kernel
//   (file-local) openArchiveFile, openArchive
//                                links resolved, leading data refused, libzip on archiveSource
//
// See qLTDumpPagesWrite.h for the method.
#include "converter/qLTDumpPagesWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <zip.h>

#include "converter/qLTDumpPagesArchiveStart.h"
#include "converter/qLTDumpPagesInterrupt.h"

namespace {

// The archive source's read and write buffers (libzip moves 8 KiB at a time).
constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

const char kDataBeforeFirstEntry[] = "a stub or other data lies before its first entry";

bool writeAllAt(int fd, const void* data, std::size_t length, std::uint64_t offset) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t n = ::pwrite(fd, p, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        p += n;
        offset += static_cast<std::uint64_t>(n);
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// ---- The durable replacement of one file ----------------------------------

// A new file being written beside the file it replaces.
struct Replacement {
    std::string target; // the file replaced
    std::string temp;   // the new file, in target's directory; empty when there is none
    int fd = -1;        // the new file, open for reading and writing
    int directory = -1; // target's directory, synced after the rename (-1: not readable)
};

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The new file takes the old one's owner and group where the process may set
// them (else it keeps the process's own), then the old one's mode; with no old
// file, the mode a newly created file gets.
bool takeOwnerAndMode(int fd, const std::string& target) {
    struct stat st;
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return ::fchmod(fd, 0666 & ~mask) == 0;
    }
    if (::fchown(fd, st.st_uid, st.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
        // Neither may be set (EPERM): the file keeps the process's owner and group.
    }
    return ::fchmod(fd, st.st_mode & 07777) == 0;
}

// Removes the new file, if any. Safe to call more than once.
void discardReplacement(Replacement& r) {
    if (r.fd >= 0)
        ::close(r.fd);
    r.fd = -1;
    if (!r.temp.empty()) {
        ::unlink(r.temp.c_str());
        r.temp.clear();
        forgetTemporaryFile();
    }
    if (r.directory >= 0)
        ::close(r.directory);
    r.directory = -1;
}

// Opens the directory of r.target and creates the new file in it, with the
// old file's owner, group and mode. Returns 0, or the errno of the failure
// (nothing is then left).
int beginReplacement(Replacement& r) {
    r.directory = ::open(directoryOf(r.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (r.directory < 0 && errno != EACCES)
        return errno;
    // The ".tmp" ending keeps a second qvt listing this directory meanwhile
    // from taking the new file for a page (a random name may end in "png").
    r.temp = r.target + ".XXXXXX.tmp";
    r.fd = createTemporaryFile(r.temp, 4);
    if (r.fd < 0) {
        const int e = errno;
        r.temp.clear();
        discardReplacement(r);
        return e;
    }
    if (!takeOwnerAndMode(r.fd, r.target)) {
        const int e = errno;
        discardReplacement(r);
        return e;
    }
    return 0;
}

// Syncs and closes the new file, renames it over the target and syncs the
// directory. Returns 0, or the errno of the failure. A failure before the
// rename removes the new file; a directory that cannot be synced after it is
// reported (the new file is then in place), except on a file system that
// cannot sync directories (EINVAL).
int commitReplacement(Replacement& r) {
    bool ok = ::fsync(r.fd) == 0;
    int e = errno;
    if (::close(r.fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    r.fd = -1;
    if (ok && ::rename(r.temp.c_str(), r.target.c_str()) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        discardReplacement(r);
        return e;
    }
    r.temp.clear();
    forgetTemporaryFile();
    e = 0;
    if (r.directory >= 0 && ::fsync(r.directory) != 0 && errno != EINVAL)
        e = errno;
    discardReplacement(r);
    return e;
}

// ---- The archive as libzip's file -----------------------------------------

// libzip reads the archive through this and writes the new archive into a
// replacement of it.
struct ArchiveFile {
    std::string path; // links resolved
    int in = -1;      // the archive as it is
    struct stat original;
    zip_error_t error;

    std::vector<std::uint8_t> readBuffer; // archive bytes from readStart on
    std::uint64_t readStart = 0;
    std::size_t readLength = 0;
    std::uint64_t readOffset = 0;

    Replacement out;
    std::vector<std::uint8_t> writeBuffer; // bytes for the new archive from writeStart on
    std::uint64_t writeStart = 0;
    std::uint64_t writeOffset = 0;
    std::uint64_t writeEnd = 0;

    ArchiveFile() : readBuffer(kBufferBytes) {
        std::memset(&original, 0, sizeof original);
        zip_error_init(&error);
        writeBuffer.reserve(kBufferBytes);
    }
    ~ArchiveFile() {
        discardReplacement(out);
        if (in >= 0)
            ::close(in);
        zip_error_fini(&error);
    }
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    zip_int64_t fail(int code, int systemError) {
        zip_error_set(&error, code, systemError);
        return -1;
    }
};

zip_int64_t openForReading(ArchiveFile& a) {
    if (a.in < 0) {
        // After a committed write: the new archive.
        a.in = ::open(a.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (a.in < 0 || ::fstat(a.in, &a.original) != 0)
            return a.fail(ZIP_ER_OPEN, errno);
    }
    a.readOffset = 0;
    a.readLength = 0;
    return 0;
}

zip_int64_t readBuffered(ArchiveFile& a, std::uint8_t* out, zip_uint64_t length) {
    zip_uint64_t got = 0;
    while (got < length) {
        if (a.readOffset >= a.readStart && a.readOffset - a.readStart < a.readLength) {
            const std::size_t from = static_cast<std::size_t>(a.readOffset - a.readStart);
            const std::size_t n =
                static_cast<std::size_t>(std::min<zip_uint64_t>(length - got, a.readLength - from));
            std::memcpy(out + got, a.readBuffer.data() + from, n);
            got += n;
            a.readOffset += n;
            continue;
        }
        const ssize_t n = ::pread(a.in, a.readBuffer.data(), a.readBuffer.size(),
                                  static_cast<off_t>(a.readOffset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return a.fail(ZIP_ER_READ, errno);
        if (n == 0)
            break;
        a.readStart = a.readOffset;
        a.readLength = static_cast<std::size_t>(n);
    }
    return static_cast<zip_int64_t>(got);
}

bool flushWrites(ArchiveFile& a) {
    if (a.writeBuffer.empty())
        return true;
    const bool ok = writeAllAt(a.out.fd, a.writeBuffer.data(), a.writeBuffer.size(), a.writeStart);
    a.writeBuffer.clear();
    return ok;
}

zip_int64_t writeBuffered(ArchiveFile& a, const std::uint8_t* data, zip_uint64_t length) {
    const bool follows = a.writeOffset == a.writeStart + a.writeBuffer.size();
    if ((!follows || a.writeBuffer.size() + length > kBufferBytes) && !flushWrites(a))
        return a.fail(ZIP_ER_WRITE, errno);
    if (length >= kBufferBytes) {
        if (!writeAllAt(a.out.fd, data, static_cast<std::size_t>(length), a.writeOffset))
            return a.fail(ZIP_ER_WRITE, errno);
    } else {
        if (a.writeBuffer.empty())
            a.writeStart = a.writeOffset;
        a.writeBuffer.insert(a.writeBuffer.end(), data, data + length);
    }
    a.writeOffset += length;
    a.writeEnd = std::max(a.writeEnd, a.writeOffset);
    return static_cast<zip_int64_t>(length);
}

// Copies the archive's first length bytes into the new file: in the kernel
// where it can, else through the read buffer.
bool copyLeadingBytes(ArchiveFile& a, std::uint64_t length) {
    loff_t from = 0;
    loff_t to = 0;
    const loff_t end = static_cast<loff_t>(length);
    while (from < end) {
        const ssize_t n =
            ::copy_file_range(a.in, &from, a.out.fd, &to, static_cast<std::size_t>(end - from), 0);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0) {
            errno = EIO; // the archive ended early: it changed meanwhile
            return false;
        }
        break; // not supported here (ENOSYS, EXDEV, EINVAL, EOPNOTSUPP) or failed: copy below
    }
    while (from < end) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<loff_t>(end - from, a.readBuffer.size()));
        const ssize_t n = ::pread(a.in, a.readBuffer.data(), want, from);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        if (!writeAllAt(a.out.fd, a.readBuffer.data(), static_cast<std::size_t>(n),
                        static_cast<std::uint64_t>(from)))
            return false;
        from += n;
    }
    a.readLength = 0; // the read buffer was used for the copy
    return true;
}

// Starts the new archive, keeping the old one's first keep bytes.
zip_int64_t beginWrite(ArchiveFile& a, std::uint64_t keep) {
    if (const int e = beginReplacement(a.out))
        return a.fail(ZIP_ER_TMPOPEN, e);
    if (keep > 0 && !copyLeadingBytes(a, keep)) {
        // libzip then begins again without keeping anything.
        const int e = errno;
        discardReplacement(a.out);
        return a.fail(ZIP_ER_WRITE, e);
    }
    a.writeBuffer.clear();
    a.writeStart = a.writeOffset = a.writeEnd = keep;
    return 0;
}

zip_int64_t commitWrite(ArchiveFile& a) {
    if (!flushWrites(a)) {
        const int e = errno;
        discardReplacement(a.out);
        return a.fail(ZIP_ER_WRITE, e);
    }
    if (const int e = commitReplacement(a.out))
        return a.fail(ZIP_ER_WRITE, e);
    // Reads from now on are of the new archive.
    ::close(a.in);
    a.in = -1;
    a.readLength = 0;
    return 0;
}

// Moves offset as libzip's seek arguments (data, length) ask, within size bytes.
zip_int64_t seekWithin(ArchiveFile& a, std::uint64_t& offset, std::uint64_t size, void* data,
                       zip_uint64_t length) {
    const zip_int64_t at = zip_source_seek_compute_offset(offset, size, data, length, &a.error);
    if (at < 0)
        return -1;
    offset = static_cast<std::uint64_t>(at);
    return 0;
}

zip_int64_t archiveSource(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    ArchiveFile& a = *static_cast<ArchiveFile*>(user);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        return openForReading(a);
    case ZIP_SOURCE_READ:
        return readBuffered(a, static_cast<std::uint8_t*>(data), length);
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &a.error);
        if (st == nullptr)
            return -1;
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        st->size = static_cast<zip_uint64_t>(a.original.st_size);
        st->mtime = a.original.st_mtime;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&a.error, data, length);
    case ZIP_SOURCE_FREE:
        return 0; // the ArchiveFile belongs to writeToZipFile, which outlives the archive
    case ZIP_SOURCE_SEEK:
        return seekWithin(a, a.readOffset, static_cast<std::uint64_t>(a.original.st_size), data,
                          length);
    case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(a.readOffset);
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE |
               ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_BEGIN_WRITE_CLONING) |
               ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_ACCEPT_EMPTY);
    case ZIP_SOURCE_BEGIN_WRITE:
        return beginWrite(a, 0);
    case ZIP_SOURCE_BEGIN_WRITE_CLONING:
        return beginWrite(a, length);
    case ZIP_SOURCE_WRITE:
        return writeBuffered(a, static_cast<const std::uint8_t*>(data), length);
    case ZIP_SOURCE_SEEK_WRITE:
        return seekWithin(a, a.writeOffset, a.writeEnd, data, length);
    case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(a.writeOffset);
    case ZIP_SOURCE_COMMIT_WRITE:
        return commitWrite(a);
    case ZIP_SOURCE_ROLLBACK_WRITE:
        a.writeBuffer.clear();
        discardReplacement(a.out);
        return 0;
    case ZIP_SOURCE_REMOVE:
        return a.fail(ZIP_ER_REMOVE, EPERM); // a book is never deleted
    case ZIP_SOURCE_ACCEPT_EMPTY:
        return 0; // an empty file is no archive
    default:
        return a.fail(ZIP_ER_OPNOTSUPP, 0);
    }
}

// The archive at path (links resolved), open for libzip, or null with error
// set: it must be writable, a regular file, and start with its first entry.
std::unique_ptr<ArchiveFile> openArchiveFile(const char* archive, std::string* error) {
    char* resolved = ::realpath(archive, nullptr);
    if (resolved == nullptr) {
        *error = std::strerror(errno);
        return nullptr;
    }
    auto a = std::make_unique<ArchiveFile>();
    a->path = resolved;
    a->out.target = a->path;
    std::free(resolved);
    // The rename would replace a read-only archive in a writable directory.
    if (::access(a->path.c_str(), W_OK) != 0) {
        *error = std::strerror(errno);
        return nullptr;
    }
    a->in = ::open(a->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (a->in < 0 || ::fstat(a->in, &a->original) != 0) {
        *error = std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(a->original.st_mode)) {
        *error = "not a regular file";
        return nullptr;
    }
    if (firstEntryOffset(a->in) > 0) {
        *error = kDataBeforeFirstEntry;
        return nullptr;
    }
    return a;
}

// The archive opened by libzip on its file, or null with error set. The file
// must outlive the archive.
zip_t* openArchive(ArchiveFile& file, std::string* error) {
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* src = zip_source_function_create(archiveSource, &file, &ze);
    if (src == nullptr) {
        *error = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return nullptr;
    }
    zip_t* za = zip_open_from_source(src, 0, &ze);
    if (za == nullptr) {
        *error = zip_error_strerror(&ze);
        zip_source_free(src);
    }
    zip_error_fini(&ze);
    return za;
}

} // namespace

bool writeToZipFile(const char* archive, const char* entry, const char* data, unsigned long length,
                    std::string* error) {
    const std::unique_ptr<ArchiveFile> file = openArchiveFile(archive, error);
    if (file == nullptr)
        return false;
    zip_t* za = openArchive(*file, error);
    if (za == nullptr)
        return false;
    zip_source_t* src = zip_source_buffer(za, data, length, 0);
    if (src == nullptr) {
        *error = zip_strerror(za);
        zip_discard(za);
        return false;
    }
    const zip_int64_t index = zip_name_locate(za, "d.qvd", ZIP_FL_NOCASE | ZIP_FL_NODIR);
    const bool stored = index < 0
                            ? zip_file_add(za, entry, src, 0) >= 0
                            : zip_file_replace(za, static_cast<zip_uint64_t>(index), src, 0) == 0;
    if (!stored) {
        *error = zip_strerror(za);
        zip_source_free(src);
        zip_discard(za);
        return false;
    }
    if (zip_close(za) != 0) {
        *error = zip_strerror(za);
        zip_discard(za);
        return false;
    }
    return true;
}

bool writeDirectoryFile(const std::string& path, const char* data, std::size_t length,
                        std::string* error) {
    // The rename would replace a read-only data file, which opening it for
    // writing would not.
    if (::access(path.c_str(), W_OK) != 0 && errno != ENOENT) {
        *error = std::strerror(errno);
        return false;
    }
    Replacement r;
    r.target = path;
    int e = beginReplacement(r);
    if (e == 0 && !writeAllAt(r.fd, data, length, 0)) {
        e = errno;
        discardReplacement(r);
    }
    if (e == 0)
        e = commitReplacement(r);
    if (e != 0)
        *error = std::strerror(e);
    return e == 0;
}
