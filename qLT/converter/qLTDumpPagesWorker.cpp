// qLTDumpPagesWorker.cpp: the page worker, from the page image to the page object.
//
//   (file-local) illustrationReset   a page stored without cells and without pitch
//   (file-local) tierReset           a page stored without cells, keeping its pitch
//   (file-local) Work                the page image and the slot's one page object
//   (file-local) findBandRows, departsFromTypicalSize
//                                    band rows and the size check
//   (file-local) reanalyse, oneTierFinish, splitTiers, middleBandInked
//                                    the tilt re-run, the furigana re-pass, the two tiers
//   (file-local) admitPage, sampledMiddleHint, settleRoad
//                                    the memory budget and the sample's gate
//
// A page is analysed first on a raster that keeps only its text band's rows
// (found once on a full raster). A page whose size departs from the book's
// typical size becomes an illustration page. Otherwise a measured tilt turns the
// page image once and the page is analysed again; then either the page is split
// into two tiers at the book's middle band (when the band is blank on this
// page), each tier analysed on a raster with the first analysis's furigana
// erased, or the whole page is analysed once more with its furigana erased. The
// illustration test decides last. Every analysis uses a new page object; each
// replaced one is deleted before the next is made, and the last stays in the slot.
// A page whose analysis runs out of memory is left as a page that did not load.
// Before its first raster the page is admitted to the book's memory budget for
// the most any road takes; once its first analysis is done it waits for the
// sample's values, and its road being known, it keeps only what that road takes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "converter/qLTDumpPages.h"
#include "converter/qLTDumpPagesLoad.h"
#include "converter/qLTDumpPagesMemory.h"
#include "converter/qLTDumpPagesPool.h"
#include "converter/qLTDumpPagesWorker.h"
#include "kit/qLTImageCreate.h"
#include "kit/qLTImageUtil.h"

using qLT::qLTImage;
using qLT::qLTPage;

namespace {

void illustrationReset(qLTPage* p) {
    p->chars.clear();
    p->furigana.clear();
    p->pictureTiles.clear();
    p->tilt = 0.0;
    p->charPitch = 0.0;
}

void tierReset(qLTPage* p) {
    p->chars.clear();
    p->furigana.clear();
    p->pictureTiles.clear();
    p->lastLineOpen = false;
    p->startsParagraph = false;
    p->tilt = 0.0;
}

// The worker's state for one page: its slot, its current page image, that
// image's grey counts (for each raster made of it) and band rows. A raster is
// made only by newRaster or erasedRaster, which delete the slot's page object
// and its raster first, or taken from the page object (takeErasedRaster), so a
// worker never holds two rasters of its page at once.
struct Work {
    threadArg* slot;
    qLTPageImagePtr image;
    int hi;
    int lo;
    qLTGreyCounts counts;

    qLTPage* page() const { return slot->page.get(); }

    // Deletes the slot's page object and its raster.
    void dropPage() { slot->page.reset(); }

    // A new raster of rows bottom .. top of the current page image, made once
    // the slot's page object is deleted.
    std::unique_ptr<qLTImage> newRaster(int top, int bottom) {
        dropPage();
        return qLTImageCreateWithNSImageClearRange(image.get(), top, bottom, &counts);
    }

    // Replaces the slot's page object by a new one analysing raster.
    qLTPage* analyse(std::unique_ptr<qLTImage> raster, bool secondPass) {
        dropPage();
        slot->page = std::make_unique<qLTPage>();
        qLTPage* p = slot->page.get();
        p->secondPass = secondPass;
        p->setImage(std::move(raster), hi, lo);
        return p;
    }

    // newRaster with the furigana boxes erased. Its table is made by calc from
    // the pixels alone, so the raster is made without one.
    std::unique_ptr<qLTImage> erasedRaster(int top, int bottom,
                                           const std::vector<qLT::qLTFurigana>& furi) {
        dropPage();
        return eraseFurigana(qLTImagePixelsWithNSImageClearRange(image.get(), top, bottom, &counts),
                             furi);
    }

    // The current page's own raster with the furigana boxes erased, taken from
    // it. It was made from the current page image with the band rows and is
    // never changed by the analysis, so it equals a raster made anew.
    std::unique_ptr<qLTImage> takeErasedRaster(const std::vector<qLT::qLTFurigana>& furi) {
        std::unique_ptr<qLTImage> r = std::move(slot->page->image);
        r->labels.clear();
        return eraseFurigana(std::move(r), furi);
    }

    static std::unique_ptr<qLTImage> eraseFurigana(std::unique_ptr<qLTImage> r,
                                                   const std::vector<qLT::qLTFurigana>& furi) {
        for (const qLT::qLTFurigana& f : furi)
            r->erase(f.x, f.y, f.width, f.height);
        r->calc();
        return r;
    }
};

// Band rows of the page: the text band's top (hi) and bottom (lo), found on the
// row profile of the full raster (taken without making that raster).
void findBandRows(const qLTPageImage* image, const qLTGreyCounts& counts, int& hi, int& lo) {
    const int w = image->width;
    std::vector<double> profile;
    qLTImageRowProfile(image, w / 16, (7 * w) / 8, profile, &counts);
    hi = qLT::crop_bottom_number(profile);
    lo = qLT::crop_top_number(profile);
}

bool departsFromTypicalSize(const qLTImage& raster) {
    if (typical_width <= 0 || typical_height <= 0)
        return false; // no sample loaded: the typical size is unknown
    return std::abs(typical_width - raster.width) > typical_width / 8 ||
           std::abs(typical_height - raster.height) > typical_height / 8;
}

// True when a pixel of the band around row mh (one pitch c tall) exceeds 0.6.
// Rows and columns outside the raster count as blank.
bool middleBandInked(const qLTImage& r, int mh, int c) {
    const int w = r.width;
    const int x0 = w / 16;
    const int x1 = (15 * w) / 16;
    float ink = 0.0f;
    for (int y = mh - c / 2; y < mh + c / 2; ++y) {
        if (y < 0 || y >= r.height)
            continue;
        for (int x = x0; x < x1; ++x)
            if (r.pixel(x, y) > ink)
                ink = r.pixel(x, y);
    }
    return static_cast<double>(ink) > 0.6;
}

// One tier road: the furigana re-pass and the illustration decision.
void oneTierFinish(Work& w) {
    qLTPage* p = w.page();
    const std::vector<qLT::qLTFurigana> furi = p->furigana;
    if (!furi.empty()) {
        p = w.analyse(w.takeErasedRaster(furi), true);
        p->furigana = furi;
        p->cleanupFurigana();
    }
    if (p->mayImage())
        illustrationReset(p);
}

// Two tiers split at row mh, joined into the last page object.
void splitTiers(Work& w, int mh) {
    qLTPage* p = w.page();
    const std::vector<qLT::qLTFurigana> furi = p->furigana;
    if (p->mayImage()) {
        tierReset(p);
        return;
    }
    qLTPage* up = w.analyse(w.erasedRaster(w.hi, mh, furi), true);
    if (up->chars.empty()) {
        tierReset(up);
        return;
    }
    const bool upOpen = up->lastLineOpen;
    const bool upStart = up->startsParagraph;
    const std::vector<qLT::qLTChar> upCells = up->chars;
    qLTPage* low = w.analyse(w.erasedRaster(mh, w.lo, furi), true);
    if (low->mayImage()) {
        tierReset(low);
        return;
    }
    if (!low->chars.empty() && low->startsParagraph && upOpen)
        low->addCrlfToTop();
    low->chars.insert(low->chars.begin(), upCells.begin(), upCells.end());
    low->startsParagraph = upStart;
    low->furigana = furi;
    low->cleanupFurigana();
    low->middleRow = mh;
}

void reanalyse(Work& w, int mh) {
    qLTPage* p = w.page();
    const double t = p->tilt;
    if (std::fabs(t) > 0.001) {
        const int grey = static_cast<int>(p->image->whiteLevel);
        if (qLTPageImagePtr turned = qLTTiltImage(w.image.get(), -t, grey)) {
            w.slot->tiltCorrection = -t;
            w.image = std::move(turned); // the unturned image goes at once
            qLTCountGreys(w.image.get(), w.counts);
            p = w.analyse(w.newRaster(w.hi, w.lo), false);
        }
    }
    if (mh == 0) {
        if (!p->chars.empty())
            oneTierFinish(w);
        return;
    }
    if (p->charPitch == 0.0 || p->chars.empty()) {
        tierReset(p);
        return;
    }
    if (middleBandInked(*p->image, mh, static_cast<int>(p->charPitch))) {
        oneTierFinish(w);
        return;
    }
    splitTiers(w, mh);
}

// Counts the page image in the page's memory and waits until the page may run
// with the most any of its roads takes.
void admitPage(const threadArg* slot, const qLTPageImage& image) {
    if (slot->memory == nullptr)
        return;
    slot->memory->loaded(static_cast<std::uint64_t>(image.width) *
                         static_cast<std::uint64_t>(image.height) *
                         static_cast<std::uint64_t>(image.channels));
    slot->memory->admitRun(qLT::pagePeakBytes(image.width, image.height, image.channels));
}

// middleHint, once the sampling pass has set the book's values.
int sampledMiddleHint(const threadArg* slot) {
    if (slot->sampled != nullptr)
        slot->sampled->wait();
    return middleHint;
}

// Lowers the page's admission to what its road takes: the tilt re-run when
// the first analysis measured a tilt, else the two tiers when the book has a
// middle band.
void settleRoad(const threadArg* slot, const qLTPageImage& image, double tilt, int mh) {
    if (slot->memory == nullptr)
        return;
    const qLT::PageRoad road = std::fabs(tilt) > 0.001 ? qLT::PageRoad::tilted
                               : mh != 0               ? qLT::PageRoad::twoTiers
                                                       : qLT::PageRoad::straight;
    slot->memory->lowerTo(qLT::pageRoadBytes(image.width, image.height, image.channels, road));
}

} // namespace

void* threadFunc(void* arg) {
    threadArg* slot = static_cast<threadArg*>(arg);
    slot->page.reset();
    slot->tiltCorrection = 0.0;
    const std::string path = slot->path;
    qLTPageImagePtr image = slot->image
                                ? std::move(slot->image)
                                : loadImage(slot->archive.empty() ? nullptr : slot->archive.c_str(),
                                            path, slot->index, slot->messages);
    if (!image)
        return nullptr;

    Work w{slot, std::move(image), 0, 0, {}};
    try {
        admitPage(slot, *w.image);
        qLTCountGreys(w.image.get(), w.counts);
        findBandRows(w.image.get(), w.counts, w.hi, w.lo);
        qLTPage* p = w.analyse(w.newRaster(w.hi, w.lo), false);
        const int mh = sampledMiddleHint(slot);
        settleRoad(slot, *w.image, p->tilt, mh);
        if (departsFromTypicalSize(*p->image))
            illustrationReset(p);
        else
            reanalyse(w, mh);
    } catch (const std::bad_alloc&) {
        // Rasters are allocated by new: a page too large for the memory left is
        // written as a page that did not load, and the book goes on.
        w.dropPage();
        slot->tiltCorrection = 0.0;
        countSystemFailure(); // running again, with more memory, may do better
        std::fprintf(stderr,
                     "qvt: error: not enough memory to analyse page \"%s\"; written without "
                     "cells\n",
                     path.c_str());
    }
    return nullptr; // w releases the page image
}
