// rewrite_archive: the archive rewrite of a converted book, alone. Writes a
// small data file into an archive as qvt does (writeToZipFile), once, so that
// its cost can be set beside copying the file.
// Usage: rewrite_archive ARCHIVE             write d.qvd into ARCHIVE
//        rewrite_archive --front FROM TO     TO: FROM's entries after a first entry D.QVD
//                                            (a data file that libzip rewrites all behind)
#include <cstdio>
#include <cstring>
#include <string>

#include <zip.h>

#include "converter/qLTDumpPagesWrite.h"

namespace {

// Copies every entry of from behind a first entry D.QVD into the new archive to.
int makeFront(const char* from, const char* to) {
    int code = 0;
    zip_t* in = zip_open(from, ZIP_RDONLY, &code);
    zip_t* out = in ? zip_open(to, ZIP_CREATE | ZIP_TRUNCATE, &code) : nullptr;
    if (out == nullptr) {
        std::fprintf(stderr, "rewrite_archive: cannot open %s or %s\n", from, to);
        return 1;
    }
    static const char old[] = "old data file";
    zip_file_add(out, "D.QVD", zip_source_buffer(out, old, sizeof old - 1, 0), 0);
    const zip_int64_t n = zip_get_num_entries(in, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_source_t* src = zip_source_zip(out, in, static_cast<zip_uint64_t>(i), 0, 0, -1);
        const zip_int64_t at = zip_file_add(out, zip_get_name(in, i, 0), src, 0);
        zip_set_file_compression(out, static_cast<zip_uint64_t>(at), ZIP_CM_STORE, 0);
    }
    const int closed = zip_close(out);
    zip_discard(in);
    return closed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--front") == 0)
        return makeFront(argv[2], argv[3]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: rewrite_archive ARCHIVE | --front FROM TO\n");
        return 2;
    }
    const std::string data(4000, 'q'); // about a 40-page book's data file
    std::string error;
    if (!writeToZipFile(argv[1], "d.qvd", data.data(), data.size(), &error)) {
        std::fprintf(stderr, "rewrite_archive: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
