// qLTDumpPagesRecord.cpp: the bytes of the data file "d.qvd".
//
// See qLTDumpPagesRecord.h for the function index and the layout.
#include "converter/qLTDumpPagesRecord.h"

#include <cstdio>
#include <cstring>

#include "qvt_config.h"

namespace qLT {

namespace {

// Low byte first, and only the low 16 bits survive: 300 becomes 0x2C 0x01, while 70000 would be
// stored as 4464.
void put16(std::vector<char>& b, int v) {
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void putDouble(std::vector<char>& b, double v) {
    unsigned char bytes[8];
    std::memcpy(bytes, &v, 8); // x86-64 stores doubles little-endian
    b.insert(b.end(), bytes, bytes + 8);
}

} // namespace

const char* xorKey() {
    return QVT_XOR_KEY;
}

// An entry without a slash is returned whole; one that ends in a slash gives an empty name.
std::string pageName(const std::string& entry) {
    const std::size_t slash = entry.rfind('/');
    return slash == std::string::npos ? entry : entry.substr(slash + 1);
}

void appendHeader(std::vector<char>& b) {
    b.push_back(0x01);
    b.push_back(0x01);
    b.push_back(static_cast<char>(0x80));
    // With the three bytes before it this makes 18, so the count lands at offsets 18 and 19, which
    // setPageCount overwrites.
    b.insert(b.end(), 15, 0);
    put16(b, 0);
}

// The offsets are fixed, so appendHeader must have filled an empty buffer first, and
// scrambleBuffer must not have run yet.
void setPageCount(std::vector<char>& buffer, int count) {
    buffer[18] = static_cast<char>(count & 0xFF);
    buffer[19] = static_cast<char>((count >> 8) & 0xFF);
}

bool appendPageRecord(std::vector<char>& buffer, const qLTPage& page, double tiltCorrection,
                      const std::string& entry) {
    const std::string name = pageName(entry);
    const std::vector<char> block = page.dumpChars();
    putDouble(buffer, tiltCorrection);
    put16(buffer, page.image ? page.image->width : 0);
    put16(buffer, page.image ? page.image->height : 0);
    put16(buffer, page.textTop);
    put16(buffer, page.textBottom);
    putDouble(buffer, page.charPitch);
    // The stored length includes the NUL: "p1.png" gives 7.
    put16(buffer, static_cast<int>(name.size() + 1));
    buffer.insert(buffer.end(), name.begin(), name.end());
    buffer.push_back(0);
    // Without cells the furigana is dropped too; the zero length ends the record.
    if (block.empty()) {
        put16(buffer, 0);
        return false;
    }
    // Five 16-bit values per furigana box.
    const std::size_t f = 10 * page.furigana.size();
    // The 2 is the furigana length field; the block's own length field is not counted. Three boxes
    // and 400 cell bytes give 2 + 30 + 400 = 432.
    const std::size_t blockLength = 2 + f + block.size();
    // Tested before any of the block is appended, so the record can still end in a plain zero
    // length.
    if (blockLength > 65535) {
        std::fprintf(stderr,
                     "qvt: warning: page \"%s\" has too many cells for its record (%zu bytes); "
                     "written without cells\n",
                     entry.c_str(), blockLength);
        put16(buffer, 0);
        return false;
    }
    put16(buffer, static_cast<int>(blockLength));
    put16(buffer, static_cast<int>(f));
    for (const qLTFurigana& g : page.furigana) {
        put16(buffer, g.x);
        put16(buffer, g.y);
        put16(buffer, g.width);
        put16(buffer, g.height);
        put16(buffer, g.link);
    }
    buffer.insert(buffer.end(), block.begin(), block.end());
    return true;
}

void scrambleBuffer(std::vector<char>& buffer, const char* key) {
    const std::size_t n = buffer.size();
    // For n = 100, byte 2 uses key[6]. Appending afterwards would change n and so shift the key
    // index of every byte.
    for (std::size_t i = 2; i < n; ++i)
        buffer[i] = static_cast<char>(buffer[i] ^ key[(i + n) % 16]);
}

} // namespace qLT
