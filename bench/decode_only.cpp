// decode_only: the floor of a book's conversion. Lists a book as qvt does and
// loads (reads and decodes) every page once on ten workers, each taking the
// next page as soon as it is free (qvt's worker pool), doing nothing else.
// Usage: decode_only BOOK
#include <atomic>
#include <cstdio>
#include <string>

#include "converter/qLTDumpPagesBook.h"
#include "converter/qLTDumpPagesLoad.h"
#include "converter/qLTDumpPagesPool.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: decode_only BOOK\n");
        return 2;
    }
    const qLT::Book book = qLT::listBook(argv[1]);
    const char* archive = book.isArchive ? book.name.c_str() : nullptr;
    const qLT::ArchiveIndex* index = book.isArchive ? &book.index : nullptr;
    const int n = static_cast<int>(book.pages.size());
    std::atomic<long> pixels{0};
    qLT::runOrdered(
        n, qLT::kMaxWorkers, 4 * qLT::kMaxWorkers,
        [&](int i) {
            std::string messages;
            const qLTPageImagePtr image =
                loadImage(archive, book.pages[static_cast<std::size_t>(i)], index, &messages);
            if (image)
                pixels += static_cast<long>(image->width) * image->height;
        },
        [](int) {});
    std::printf("%d pages, %ld pixels decoded\n", n, pixels.load());
    return 0;
}
