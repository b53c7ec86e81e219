// qLTDumpPagesMemory.cpp: how much memory a book's pages may take at once.
//
// See qLTDumpPagesMemory.h for the index and the method.
#include "converter/qLTDumpPagesMemory.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace qLT {

namespace {

// A limit at or above this is the kernel's "no limit" (cgroup v1 writes
// 9223372036854771712).
constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 62;

// Peak bytes per page pixel beside the decoded image, by road, measured with
// bench/page_memory (the high-water mark of resident memory while the worker
// runs, less the resident memory before it and the decoded image) on grey
// JPEG pages of 2400 x 3600 and 8000 x 12000, then rounded up:
//   straight   12.1 on a text page: the analysis raster (float pixels and
//              double table); 16.2 on a picture page, whose illustration test
//              labels the whole raster (one int per pixel)
//   tilted     17.1: the first raster is still held while the turned page
//              image and the rotation's padded float copy of the page are made
//   two tiers  12.1: the tier rasters are made one after another, each once
//              the one before is gone; the illustration test as for straight
// A colour page adds the one-byte grey rendering made for each raster and for
// the rotation (measured 13.2 straight, 18.2 tilted, on 2400 x 3600).
constexpr std::uint64_t kStraightBytesPerPixel = 17;
constexpr std::uint64_t kTiltedBytesPerPixel = 18;
constexpr std::uint64_t kTiersBytesPerPixel = 17;
constexpr std::uint64_t kColourRenderingBytesPerPixel = 1;

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

bool hasItem(const std::string& commaList, const std::string& item) {
    std::istringstream in(commaList);
    for (std::string w; std::getline(in, w, ',');)
        if (w == item)
            return true;
    return false;
}

// A limit file's value: a decimal byte count; "max", a value at or above
// kNoLimit, a missing file or anything else: 0 (no limit).
std::uint64_t limitIn(const std::string& path) {
    const std::string text = readText(path);
    std::size_t i = 0;
    std::uint64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (v > (kNoLimit - 9) / 10)
            return 0;
        v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    if (i == 0 || (i < text.size() && text[i] != '\n'))
        return 0;
    return v >= kNoLimit ? 0 : v;
}

std::uint64_t tighter(std::uint64_t a, std::uint64_t b) {
    if (a == 0)
        return b;
    if (b == 0)
        return a;
    return std::min(a, b);
}

// One cgroup hierarchy the process is in: where it is mounted, the root of the
// mount inside the hierarchy, and the process's path in it.
struct Hierarchy {
    std::string mountPoint;
    std::string mountRoot;
    std::string path;
    const char* limitFile;
};

// The smallest limit of the process's cgroup and its ancestors up to the
// hierarchy's mount point.
std::uint64_t hierarchyLimit(const std::string& root, const Hierarchy& h) {
    // The group's path below the mount point: the path less the mount's root
    // when it lies under it (a container's own cgroup mount), else as it is.
    std::string rel = h.path;
    const std::string& mr = h.mountRoot;
    if (mr != "/" && rel.compare(0, mr.size(), mr) == 0 &&
        (rel.size() == mr.size() || rel[mr.size()] == '/'))
        rel = rel.substr(mr.size());
    while (!rel.empty() && rel.back() == '/')
        rel.pop_back();
    std::uint64_t limit = 0;
    for (;;) {
        limit = tighter(limit, limitIn(root + h.mountPoint + rel + "/" + h.limitFile));
        if (rel.empty())
            return limit;
        const std::size_t slash = rel.rfind('/');
        rel = slash == std::string::npos ? std::string() : rel.substr(0, slash);
    }
}

// Mount point and root of the cgroup2 mount (memoryV1 false) or of the cgroup
// mount that carries the memory controller (memoryV1 true); false when none.
bool findMount(const std::vector<std::string>& mountinfo, bool memoryV1, Hierarchy& h) {
    for (const std::string& line : mountinfo) {
        const std::vector<std::string> f = words(line);
        const auto dash = std::find(f.begin(), f.end(), "-");
        // ... root mountpoint options [optional fields] - fstype source superoptions
        if (f.size() < 5 || dash == f.end() || f.end() - dash < 4)
            continue;
        const std::string& type = dash[1];
        const std::string& options = dash[3];
        const bool match =
            memoryV1 ? type == "cgroup" && hasItem(options, "memory") : type == "cgroup2";
        if (match) {
            h.mountRoot = f[3];
            h.mountPoint = f[4];
            return true;
        }
    }
    return false;
}

} // namespace

MachineMemory readMachineMemory(const std::string& root) {
    MachineMemory m;
    const std::vector<std::string> mountinfo = lines(readText(root + "/proc/self/mountinfo"));
    for (const std::string& line : lines(readText(root + "/proc/self/cgroup"))) {
        // id:controllers:path; the unified hierarchy has id 0 and no controllers.
        const std::size_t a = line.find(':');
        const std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos)
            continue;
        const std::string id = line.substr(0, a);
        const std::string controllers = line.substr(a + 1, b - a - 1);
        Hierarchy h;
        h.path = line.substr(b + 1);
        const bool unified = id == "0" && controllers.empty();
        const bool memoryV1 = !unified && hasItem(controllers, "memory");
        if (!unified && !memoryV1)
            continue;
        if (!findMount(mountinfo, memoryV1, h))
            continue;
        h.limitFile = memoryV1 ? "memory.limit_in_bytes" : "memory.max";
        m.cgroupLimit = tighter(m.cgroupLimit, hierarchyLimit(root, h));
    }
    for (const std::string& line : lines(readText(root + "/proc/meminfo"))) {
        const std::vector<std::string> f = words(line);
        if (f.size() >= 2 && f[0] == "MemAvailable:") {
            const std::uint64_t kb = std::strtoull(f[1].c_str(), nullptr, 10);
            m.memAvailable = f.size() >= 3 && f[2] == "kB" ? kb * 1024 : kb;
        }
    }
    return m;
}

std::uint64_t memoryBudget(const MachineMemory& machine) {
    std::uint64_t m = tighter(machine.cgroupLimit, machine.memAvailable);
    if (m == 0)
        m = kUnknownMachineBytes;
    return m - m / 8 - std::min(kMarginBytes, m / 4);
}

std::uint64_t pageRoadBytes(int width, int height, int channels, PageRoad road) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(width > 0 ? width : 0) *
                                 static_cast<std::uint64_t>(height > 0 ? height : 0);
    std::uint64_t perPixel = road == PageRoad::tilted     ? kTiltedBytesPerPixel
                             : road == PageRoad::twoTiers ? kTiersBytesPerPixel
                                                          : kStraightBytesPerPixel;
    if (channels > 1)
        perPixel += kColourRenderingBytesPerPixel;
    return perPixel * pixels;
}

std::uint64_t pagePeakBytes(int width, int height, int channels) {
    std::uint64_t most = 0;
    for (PageRoad road : {PageRoad::straight, PageRoad::tilted, PageRoad::twoTiers})
        most = std::max(most, pageRoadBytes(width, height, channels, road));
    return most;
}

void MemoryBudget::hold(std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    used_ += bytes;
    most_ = std::max(most_, used_);
}

void MemoryBudget::keep(std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    used_ += bytes;
    kept_ += bytes;
    most_ = std::max(most_, used_);
}

void MemoryBudget::giveBackKept(std::uint64_t bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes = std::min(bytes, kept_);
        kept_ -= bytes;
        used_ -= bytes;
    }
    changed_.notify_all();
}

void MemoryBudget::admit(int page, std::uint64_t bytes, bool runs, std::uint64_t held) {
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_.insert(page);
    waitingHeld_ += held;
    changed_.wait(lock, [&] {
        // A load is alone when all that is counted is kept sample images and
        // the images of pages waiting behind it: neither goes before it does.
        const bool alone = runs ? running_ == 0 : used_ - kept_ <= waitingHeld_;
        return *waiting_.begin() == page && (alone || used_ + bytes <= budget_);
    });
    waiting_.erase(page);
    waitingHeld_ -= held;
    used_ += bytes;
    most_ = std::max(most_, used_);
    if (runs) {
        ++running_;
        mostRunning_ = std::max(mostRunning_, running_);
    }
    lock.unlock();
    changed_.notify_all(); // the next waiting page may fit as well
}

void MemoryBudget::giveBack(std::uint64_t bytes, bool endsRun) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        used_ -= std::min(bytes, used_ - kept_);
        if (endsRun && running_ > 0)
            --running_;
    }
    changed_.notify_all();
}

void MemoryBudget::sawImage(std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    largestImage_ = std::max(largestImage_, bytes);
}

std::uint64_t MemoryBudget::largestImage() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return largestImage_;
}

std::uint64_t MemoryBudget::inUse() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return used_;
}

std::uint64_t MemoryBudget::mostInUse() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return most_;
}

int MemoryBudget::mostRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mostRunning_;
}

int MemoryBudget::waitingPages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(waiting_.size());
}

PageMemory::~PageMemory() {
    if (budget_ != nullptr && (held_ > 0 || running_ > 0 || runs_))
        budget_->giveBack(held_ + running_, runs_);
}

void PageMemory::admitLoad() {
    if (budget_ == nullptr)
        return;
    const std::uint64_t expected = budget_->largestImage();
    budget_->admit(page_, expected, false, held_);
    held_ += expected;
}

void PageMemory::loaded(std::uint64_t imageBytes) {
    if (budget_ == nullptr)
        return;
    budget_->sawImage(imageBytes);
    if (imageBytes > held_)
        budget_->hold(imageBytes - held_);
    else
        budget_->giveBack(held_ - imageBytes, false);
    held_ = imageBytes;
}

void PageMemory::hold(std::uint64_t bytes) {
    if (budget_ == nullptr)
        return;
    budget_->hold(bytes);
    held_ += bytes;
}

void PageMemory::admitRun(std::uint64_t bytes) {
    if (budget_ == nullptr || runs_)
        return;
    budget_->admit(page_, bytes, true, held_);
    running_ = bytes;
    runs_ = true;
}

void PageMemory::lowerTo(std::uint64_t bytes) {
    if (budget_ == nullptr || !runs_ || bytes >= running_)
        return;
    budget_->giveBack(running_ - bytes, false);
    running_ = bytes;
}

namespace {

std::uint64_t imageBytes(const qLTPageImage& image) {
    return static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height) *
           static_cast<std::uint64_t>(image.channels);
}

} // namespace

KeptImages::KeptImages(MemoryBudget& budget, std::size_t samplePages)
    : budget_(budget), images_(samplePages), measured_(samplePages, false) {}

KeptImages::~KeptImages() {
    budget_.giveBackKept(kept_);
}

void KeptImages::offer(std::size_t j, qLTPageImagePtr image) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::uint64_t bytes = image ? imageBytes(*image) : 0;
        if (image && kept_ + bytes <= budget_.budget() / 16) {
            budget_.keep(bytes);
            kept_ += bytes;
            images_[j] = std::move(image);
        }
        measured_[j] = true;
    }
    changed_.notify_all();
}

qLTPageImagePtr KeptImages::take(std::size_t j, PageMemory& memory) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return measured_[j]; });
    qLTPageImagePtr image = std::move(images_[j]);
    if (image) {
        const std::uint64_t bytes = imageBytes(*image);
        memory.loaded(bytes);
        budget_.giveBackKept(bytes);
        kept_ -= bytes;
    }
    return image;
}

std::uint64_t KeptImages::keptBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return kept_;
}

} // namespace qLT
