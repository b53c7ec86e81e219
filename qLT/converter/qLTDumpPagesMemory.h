// qLTDumpPagesMemory.h: how much memory a book's pages may take at once.
//
//   qLT::MachineMemory       the memory limit of the process's cgroup and MemAvailable
//   qLT::readMachineMemory   both, read from the files the kernel gives
//   qLT::memoryBudget        the bytes the pages may take: the smaller, less a margin
//                            (kMarginBytes; kUnknownMachineBytes when neither is known)
//   qLT::PageRoad            the analysis a page takes (straight, tilted, two tiers)
//   qLT::pageRoadBytes       a page's estimated peak beside its decoded image
//   qLT::pagePeakBytes       the most of the roads' peaks, before the road is known
//   qLT::MemoryBudget        admission of pages against the budget
//   qLT::PageMemory          one page's share of it: load, run, given back when it ends
//   qLT::KeptImages          the sample's decoded images, kept for their pages' workers
//
// Method: a page passes the budget twice. Before a worker loads it, room is
// kept for an image as large as the largest of the book so far; once loaded,
// its image counts at its size. Before the worker builds its rasters, the page
// is admitted to run with the peak the roads take, estimated from its pixels,
// and lowered to its own road's once that is known. Each step waits until its
// bytes fit beside everything counted, or until nothing else is in the way (a
// page too large for the budget runs alone); waiting pages go in page order.
// Sample pages are counted once decoded and never wait, as pages may wait for
// the sample. A sample's image kept for its page's worker is counted as kept:
// it goes only when that page starts, so it never keeps a load from going
// alone.
// Nothing here allocates what it counts: a page that finds no memory when it
// allocates still fails as it would without a budget.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/qLTPlatformImage.h"

namespace qLT {

struct MachineMemory {
    std::uint64_t cgroupLimit = 0;  // the tightest memory limit of the process's cgroup; 0: none
    std::uint64_t memAvailable = 0; // MemAvailable of /proc/meminfo; 0: not known
};

// readMachineMemory
//   in:  root   prefix of every path read ("" for the machine itself; tests
//               give a directory that holds proc/ and sys/ of their own)
//   out: the limits found
//   1. The cgroup is the process's own, from proc/self/cgroup, found under its
//      hierarchy's mount point from proc/self/mountinfo: the unified hierarchy's
//      memory.max, else the memory controller's memory.limit_in_bytes. Its
//      ancestors up to the mount point count too: the smallest limit wins.
//   2. A file that is missing or does not parse counts as no limit.
MachineMemory readMachineMemory(const std::string& root);

// The smaller of the two limits (either alone when the other is not known),
// less a margin for what the estimates do not count: an eighth of it and
// kMarginBytes. With neither known, kUnknownMachineBytes stands in.
constexpr std::uint64_t kMarginBytes = std::uint64_t{256} << 20;
constexpr std::uint64_t kUnknownMachineBytes = std::uint64_t{4} << 30;
std::uint64_t memoryBudget(const MachineMemory& machine);

enum class PageRoad { straight, tilted, twoTiers };

// The most a page of this size takes at once beside its decoded image, on the
// road given, as measured (figures in qLTDumpPagesMemory.cpp).
std::uint64_t pageRoadBytes(int width, int height, int channels, PageRoad road);

// The most any road takes: what a page is admitted for before its road is known.
std::uint64_t pagePeakBytes(int width, int height, int channels);

class MemoryBudget {
  public:
    explicit MemoryBudget(std::uint64_t bytes) : budget_(bytes) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Counts bytes that are in use already (a decoded image); never waits.
    void hold(std::uint64_t bytes);
    // Counts bytes kept for a page that has not started (a sample's image kept
    // for its page's worker); never waits.
    //   1. Kept bytes count as held, except when a load is alone: nothing but
    //      kept bytes counted lets it go (they go when their page starts, which
    //      may come after that load).
    void keep(std::uint64_t bytes);
    // Gives back bytes that keep counted.
    void giveBackKept(std::uint64_t bytes);
    // Waits for the page's turn, then counts bytes for it: as a running page
    // (runs: its rasters) or as held (what it is about to load). held: what
    // the page holds already (counted by hold or an earlier admit).
    //   1. Its turn: no page of a lower number waits, and bytes fit beside all
    //      that is counted, or else nothing stands in their way: no page runs
    //      (runs), nothing is counted but what the waiting pages hold and the
    //      kept sample images (a load; those pages wait behind it, and a kept
    //      image's page may come after it, so neither can give its bytes back
    //      first). So a page
    //      larger than the budget runs alone, and an image larger than it
    //      loads alone.
    void admit(int page, std::uint64_t bytes, bool runs, std::uint64_t held);
    // Gives back bytes that hold or admit counted; endsRun: a running page is
    // done.
    void giveBack(std::uint64_t bytes, bool endsRun);
    // The largest page image counted so far (0 before the first): what a page
    // not yet loaded is expected to take.
    void sawImage(std::uint64_t bytes);
    std::uint64_t largestImage() const;

    std::uint64_t budget() const { return budget_; }
    // What is counted now, the most counted at one time, the most pages that
    // ran at one time, and how many pages wait now.
    std::uint64_t inUse() const;
    std::uint64_t mostInUse() const;
    int mostRunning() const;
    int waitingPages() const;

  private:
    const std::uint64_t budget_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t used_ = 0; // kept_ included
    std::uint64_t kept_ = 0;
    std::uint64_t most_ = 0;
    std::uint64_t largestImage_ = 0;
    int running_ = 0;
    int mostRunning_ = 0;
    std::set<int> waiting_;
    std::uint64_t waitingHeld_ = 0; // what the waiting pages hold
};

// One page's share of a budget (none when the budget is null): what it holds
// and what it runs with, given back when it is destroyed.
class PageMemory {
  public:
    // page: the page's number in the book, its place among waiting pages.
    PageMemory(MemoryBudget* budget, int page) : budget_(budget), page_(page) {}
    ~PageMemory();
    PageMemory(const PageMemory&) = delete;
    PageMemory& operator=(const PageMemory&) = delete;

    // Waits until an image as large as the largest seen so far may be loaded.
    void admitLoad();
    // The page image is loaded: its bytes are held in place of the estimate.
    void loaded(std::uint64_t imageBytes);
    // Holds bytes more, without waiting.
    void hold(std::uint64_t bytes);
    // Waits until the page may run with bytes more (once per page).
    void admitRun(std::uint64_t bytes);
    // Lowers the running bytes to bytes when they are fewer.
    void lowerTo(std::uint64_t bytes);

  private:
    MemoryBudget* budget_;
    int page_;
    std::uint64_t held_ = 0;
    std::uint64_t running_ = 0;
    bool runs_ = false;
};

// The sampling pass's decoded images on their way to the workers of their
// pages, so that a drawn page is decoded once. An image is kept, counted in the
// budget (MemoryBudget::keep), while all that are kept stay within a sixteenth
// of the budget; else its page loads it again.
class KeptImages {
  public:
    // samplePages: how many distinct pages the sample measures, numbered 0 .. samplePages - 1.
    KeptImages(MemoryBudget& budget, std::size_t samplePages);
    // Gives back the bytes of the images no page took.
    ~KeptImages();
    KeptImages(const KeptImages&) = delete;
    KeptImages& operator=(const KeptImages&) = delete;

    // Sample page j is measured (called once for each); image, null when it
    // did not load, is kept for its page when it fits.
    void offer(std::size_t j, qLTPageImagePtr image);
    // Waits until sample page j is measured, then hands its kept image to the
    // page: counted in memory (PageMemory::loaded) in place of the budget's
    // kept bytes. Null when none was kept; a second take of j gives null.
    //   1. Does not return before offer(j): the sample page's job must have
    //      started and never wait for the page.
    qLTPageImagePtr take(std::size_t j, PageMemory& memory);
    // The bytes kept now.
    std::uint64_t keptBytes() const;

  private:
    MemoryBudget& budget_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<qLTPageImagePtr> images_;
    std::vector<bool> measured_;
    std::uint64_t kept_ = 0;
};

} // namespace qLT
