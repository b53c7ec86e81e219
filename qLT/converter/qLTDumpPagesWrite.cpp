// qLTDumpPagesWrite.cpp: writing the data file into its book.
//
// See qLTDumpPagesWrite.h for the function index.
#include "converter/qLTDumpPagesWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <zip.h>

bool writeToZipFile(const char* archive, const char* entry, const char* data, unsigned long length,
                    std::string* error) {
    // libzip renames a new archive over the old one, which a read-only archive
    // in a writable directory would not stop.
    if (::access(archive, W_OK) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    int code = 0;
    zip_t* za = zip_open(archive, 0, &code);
    if (za == nullptr) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        *error = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return false;
    }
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

namespace {

bool writeAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// Mode for a new data file: the old file's mode, or what fopen would give.
mode_t newFileMode(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

bool writeDirectoryFile(const std::string& path, const char* data, std::size_t length,
                        std::string* error) {
    // The rename would replace a read-only data file, which opening it for
    // writing would not.
    if (::access(path.c_str(), W_OK) != 0 && errno != ENOENT) {
        *error = std::strerror(errno);
        return false;
    }
    // The ".tmp" ending keeps a second qvt listing this directory meanwhile from
    // taking the temporary file for a page (a random name may end in "png").
    std::string tmp = path + ".XXXXXX.tmp";
    const int fd = ::mkstemps(&tmp[0], 4);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    bool ok =
        writeAll(fd, data, length) && ::fchmod(fd, newFileMode(path)) == 0 && ::fsync(fd) == 0;
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        *error = std::strerror(saved);
    }
    return ok;
}
