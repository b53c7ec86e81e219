// qLTDumpPagesWorker.h: the page worker and its slot.
//
//   threadArg    one worker slot: the page it names, the page object it leaves
//   threadFunc   analyses the page of one slot (qLTDumpPagesWorker.cpp)
#pragma once

#include <pthread.h>

#include <memory>
#include <string>

#include "page/qLTPage.h"

// One worker slot: the page it names and the page object it leaves behind.
//   1. page is the slot's one page object at a time: the worker replaces it
//      (the old one and its raster go first) and leaves the last one there;
//      the driver takes it out to write its record.
struct threadArg {
    pthread_t thread;
    std::unique_ptr<qLT::qLTPage> page;
    double tiltCorrection = 0.0;
    std::string archive;
    std::string path;
};

// Analyses the page of one slot; the start routine of a worker thread.
void* threadFunc(void* slot);
