// decode_only: the floor of a book's conversion. Lists a book as qvt does and
// loads (reads and decodes) every page once, in batches of ten threads, doing
// nothing else. Usage: decode_only BOOK
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "converter/qLTDumpPagesBook.h"
#include "converter/qLTDumpPagesLoad.h"

namespace {

struct Job {
    pthread_t thread;
    const char* archive;
    const std::string* path;
    long pixels;
};

void* decodeOne(void* arg) {
    Job* job = static_cast<Job*>(arg);
    const qLTPageImagePtr image = loadImage(job->archive, *job->path);
    job->pixels = image ? static_cast<long>(image->width) * image->height : 0;
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: decode_only BOOK\n");
        return 2;
    }
    const qLT::Book book = qLT::listBook(argv[1]);
    const char* archive = book.isArchive ? book.name.c_str() : nullptr;
    const int n = static_cast<int>(book.pages.size());
    long pixels = 0;
    for (int base = 0; base < n; base += 10) {
        const int k = std::min(10, n - base);
        Job jobs[10];
        for (int j = 0; j < k; ++j) {
            jobs[j] = Job{{}, archive, &book.pages[static_cast<std::size_t>(base + j)], 0};
            pthread_create(&jobs[j].thread, nullptr, decodeOne, &jobs[j]);
        }
        for (int j = 0; j < k; ++j) {
            pthread_join(jobs[j].thread, nullptr);
            pixels += jobs[j].pixels;
        }
    }
    std::printf("%d pages, %ld pixels decoded\n", n, pixels);
    return 0;
}
