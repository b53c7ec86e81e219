// qLTDumpPagesWorker.cpp: the page worker, from the page image to the page object.
//
//   threadFunc             load, band rows, first analysis, size check, re-analyses
//   illustrationReset      a page stored without cells and without pitch
//   tierReset              a page stored without cells, keeping its pitch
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
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "converter/qLTDumpPages.h"
#include "converter/qLTDumpPagesLoad.h"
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
// image's grey counts (for each raster made of it) and band rows.
struct Work {
    threadArg* slot;
    qLTPageImage* image;
    int hi;
    int lo;
    qLTGreyCounts counts;

    qLTPage* page() const { return slot->page; }

    // Deletes the slot's page object and its raster. Called before a raster is
    // made anew, so that a worker never holds two rasters of its page at once.
    void dropPage() {
        delete slot->page;
        slot->page = nullptr;
    }

    // Replaces the slot's page object by a new one analysing raster.
    qLTPage* analyse(qLTImage* raster, bool secondPass) {
        dropPage();
        std::unique_ptr<qLTImage> owned(raster); // until the page object holds it
        qLTPage* p = new qLTPage();
        slot->page = p;
        p->secondPass = secondPass;
        p->setImage(owned.release(), hi, lo);
        return p;
    }

    // A raster of rows bottom .. top with the furigana boxes erased.
    qLTImage* erasedRaster(int top, int bottom, const std::vector<qLT::qLTFurigana>& furi) const {
        return eraseFurigana(qLTImageCreateWithNSImageClearRange(image, top, bottom, &counts),
                             furi);
    }

    // The current page's own raster with the furigana boxes erased, taken from
    // it. It was made from the current page image with the band rows and is
    // never changed by the analysis, so it equals a raster made anew.
    qLTImage* takeErasedRaster(const std::vector<qLT::qLTFurigana>& furi) {
        qLTImage* r = slot->page->image;
        slot->page->image = nullptr;
        r->labels.clear();
        return eraseFurigana(r, furi);
    }

    static qLTImage* eraseFurigana(qLTImage* r, const std::vector<qLT::qLTFurigana>& furi) {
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
    w.dropPage();
    qLTPage* up = w.analyse(w.erasedRaster(w.hi, mh, furi), true);
    if (up->chars.empty()) {
        tierReset(up);
        return;
    }
    const bool upOpen = up->lastLineOpen;
    const bool upStart = up->startsParagraph;
    const std::vector<qLT::qLTChar> upCells = up->chars;
    w.dropPage();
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
        if (qLTPageImage* turned = qLTTiltImage(w.image, -t, grey)) {
            w.slot->tiltCorrection = -t;
            qLTDeleteImage(w.image);
            w.image = turned;
            qLTCountGreys(w.image, w.counts);
            w.dropPage();
            p = w.analyse(qLTImageCreateWithNSImageClearRange(w.image, w.hi, w.lo, &w.counts),
                          false);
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

} // namespace

void* threadFunc(void* arg) {
    threadArg* slot = static_cast<threadArg*>(arg);
    slot->page = nullptr;
    slot->tiltCorrection = 0.0;
    const std::string path = slot->path;
    qLTPageImage* image = loadImage(slot->archive.empty() ? nullptr : slot->archive.c_str(), path);
    const int mh = middleHint;
    if (image == nullptr)
        return nullptr;

    Work w{slot, image, 0, 0, {}};
    try {
        qLTCountGreys(image, w.counts);
        findBandRows(image, w.counts, w.hi, w.lo);
        qLTPage* p =
            w.analyse(qLTImageCreateWithNSImageClearRange(image, w.hi, w.lo, &w.counts), false);
        if (departsFromTypicalSize(*p->image))
            illustrationReset(p);
        else
            reanalyse(w, mh);
    } catch (const std::bad_alloc&) {
        // Rasters are allocated by new: a page too large for the memory left is
        // written as a page that did not load, and the book goes on.
        w.dropPage();
        slot->tiltCorrection = 0.0;
        std::fprintf(stderr,
                     "qvt: error: not enough memory to analyse page \"%s\"; written without "
                     "cells\n",
                     path.c_str());
    }
    qLTDeleteImage(w.image);
    return nullptr;
}
