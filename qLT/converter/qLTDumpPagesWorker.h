// qLTDumpPagesWorker.h: the page worker and its slot.
//
//   threadArg    one worker slot: the page it names, the page object it leaves
//   threadFunc   analyses the page of one slot (qLTDumpPagesWorker.cpp)
#pragma once

#include <pthread.h>

#include <string>

#include "page/qLTPage.h"

// One worker slot: the page it names and the page object it leaves behind.
struct threadArg {
    pthread_t thread;
    qLT::qLTPage* page = nullptr;
    double tiltCorrection = 0.0;
    std::string archive;
    std::string path;
};

// Analyses the page of one slot; the start routine of a worker thread.
void* threadFunc(void* slot);
