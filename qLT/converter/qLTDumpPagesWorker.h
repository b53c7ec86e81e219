// qLTDumpPagesWorker.h: the page worker and its slot.
//
//   threadArg    one worker slot: the page it names, the page object it leaves
//   threadFunc   analyses the page of one slot (qLTDumpPagesWorker.cpp)
#pragma once

#include <memory>
#include <string>

#include "page/qLTPage.h"
#include "platform/qLTPlatformImage.h"

namespace qLT {
struct ArchiveIndex;
class Gate;
class PageMemory;
} // namespace qLT

// One worker slot: the page it names and the page object it leaves behind.
//   1. page is the slot's one page object at a time: the worker replaces it
//      (the old one and its raster go first) and leaves the last one there;
//      the driver takes it out to write its record.
struct threadArg {
    std::unique_ptr<qLT::qLTPage> page;
    double tiltCorrection = 0.0;
    std::string archive;
    std::string path;
    // What the book's driver lends the worker; each left null, the worker goes
    // without (it walks the archive's entries, prints its loading messages,
    // reads the sample's values at once and takes memory unasked).
    const qLT::ArchiveIndex* index = nullptr; // where the archive's pages lie
    std::string* messages = nullptr;          // takes the loading messages
    qLT::Gate* sampled = nullptr;             // open once the sample's values are set
    qLT::PageMemory* memory = nullptr;        // the page's share of the book's memory
    // The page image when the driver has it already (the sampling pass's),
    // counted in memory; the worker takes it instead of loading the page.
    qLTPageImagePtr image;
};

// Analyses the page of one slot; the start routine of a worker thread.
void* threadFunc(void* slot);
