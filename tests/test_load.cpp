// Page-image loading: decoders, renderings, archive and file reads, messages, limits.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <png.h>
#include <turbojpeg.h>
#include <zlib.h>

#include "converter/qLTDumpPagesBook.h"
#include "converter/qLTDumpPagesLoad.h"
#include "kit/qLTImageCreate.h"
#include "loadsupport.h"
#include "pagefixture.h"
#include "platform/qLTPlatformDecode.h"
#include "testsupport.h"

using qvttest::encodeJpeg;
using qvttest::encodePng;
using qvttest::makeZip;
using qvttest::pagePixels;
using qvttest::StdoutCapture;
using qvttest::TempDir;
using qvttest::writeFile;

namespace {

// The view covers the string's full length without a copy, so zero bytes inside the data count and
// an empty string reaches the decoder as length 0.
qLTPageImagePtr decodeJpeg(const std::string& bytes) {
    return qLTDecodeJpeg(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

qLTPageImagePtr decodePng(const std::string& bytes) {
    return qLTDecodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Copies the samples as one run from the first row, so the image must exist and its rows must
// follow each other without padding. The width is widened before the multiplication, which keeps
// the product from overflowing int.
std::vector<uint8_t> pixelsOf(const qLTPageImage& image) {
    const uint8_t* p = image.pixels.get();
    return std::vector<uint8_t>(p, p + static_cast<std::size_t>(image.width) * image.height *
                                           image.channels);
}

// The test's own decode of a JPEG (grey stays grey, the rest RGB).
std::vector<uint8_t> tjDecode(const std::string& jpeg, int channels) {
    // The header is read first because w and h size the output buffer. A pitch of 0 asks TurboJPEG
    // for tightly packed rows, the same layout pixelsOf copies, so the two vectors can be compared
    // directly. channels has to be 1 or 3: any value but 1 requests RGB and needs three bytes a
    // pixel.
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = 0, cs = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
    tjDecompressHeader3(tj, data, jpeg.size(), &w, &h, &sub, &cs);
    std::vector<uint8_t> out(static_cast<std::size_t>(w) * h * channels);
    tjDecompress2(tj, data, jpeg.size(), out.data(), w, 0, h, channels == 1 ? TJPF_GRAY : TJPF_RGB,
                  0);
    tjDestroy(tj);
    return out;
}

// A PNG written with libpng directly, for the kinds encodePng does not make:
// low bit depths and transparency chunks.
void appendPng(png_structp png, png_bytep data, png_size_t n) {
    // The I/O pointer is the output string that rawPng registers with png_set_write_fn, so that
    // string has to outlive the write.
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), n);
}

// rows holds h packed rows of equal length, already in the bit depth asked for. An empty palette
// leaves out PLTE. Transparency is given either as trnsAlpha, one alpha for each palette entry, or
// as trnsColor, a single key sample; with neither there is no tRNS chunk.
std::string rawPng(int w, int h, int colorType, int bitDepth, const std::vector<uint8_t>& rows,
                   const std::vector<png_color>& palette, const std::vector<uint8_t>& trnsAlpha,
                   const png_color_16* trnsColor) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, and the empty string it then returns stands
    // for failure.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::string();
    }
    png_set_write_fn(png, &out, appendPng, nullptr);
    png_set_IHDR(png, info, w, h, bitDepth, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!trnsAlpha.empty() || trnsColor)
        png_set_tRNS(png, info, trnsAlpha.empty() ? nullptr : trnsAlpha.data(),
                     static_cast<int>(trnsAlpha.size()), trnsColor);
    // The row length follows from the data and not from w, which is what lets low bit depths
    // through: five rows of 7 one-bit pixels are 5 bytes, so rowBytes is 1, while the same picture
    // at 8 bits has 35 bytes and rowBytes 7.
    const std::size_t rowBytes = rows.size() / h;
    std::vector<png_bytep> ptrs(h);
    for (int y = 0; y < h; ++y)
        ptrs[y] = const_cast<png_bytep>(rows.data() + y * rowBytes);
    png_set_rows(png, info, ptrs.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A JPEG whose frame header claims another size (the data stays as it was).
std::string withJpegSize(std::string jpeg, int width, int height) {
    // Looks for the baseline frame marker, so the JPEG must not be progressive. The marker takes 2
    // bytes, the segment length 2 and the precision 1, which puts the height at offset 5 and the
    // width at offset 7, high byte first. A width of 40000 is stored as 9C 40.
    const std::size_t sof = jpeg.find("\xFF\xC0");
    jpeg[sof + 5] = static_cast<char>(height >> 8);
    jpeg[sof + 6] = static_cast<char>(height & 0xFF);
    jpeg[sof + 7] = static_cast<char>(width >> 8);
    jpeg[sof + 8] = static_cast<char>(width & 0xFF);
    return jpeg;
}

// A PNG whose IHDR claims another size, with its checksum made good.
std::string withPngSize(std::string png, uint32_t width, uint32_t height) {
    // The signature (8 bytes), the chunk length (4) and the chunk type (4) come first, so the
    // big-endian width starts at byte 16 and the height at byte 20.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    // A PNG checksum covers the chunk type and data but not the length: 4 + 13 = 17 bytes from
    // offset 12. The checksum itself follows at 12 + 17 = 29. Without this update a decoder could
    // refuse the file for its checksum, and the size limit would go untested.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
    for (int i = 0; i < 4; ++i)
        png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    return png;
}

// Sample i is i * step modulo 256, so with step 37 the samples run 0, 37, 74, ... and the eighth
// wraps from 259 to 3. An odd step repeats no value within 256 samples.
std::vector<uint8_t> ramp(std::size_t n, int step) {
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>((i * step) % 256);
    return v;
}

// The result of one load: the image, empty on failure, beside everything printed to stdout
// meanwhile.
struct Load {
    qLTPageImagePtr image;
    std::string out;
};

// An empty archive name becomes a null pointer, which makes entry a path on disk instead of a name
// inside an archive.
Load load(const std::string& archive, const std::string& entry) {
    // The capture has to start before the load and be read after it, or messages would be missed.
    StdoutCapture capture;
    Load r;
    r.image = loadImage(archive.empty() ? nullptr : archive.c_str(), entry);
    r.out = capture.text();
    return r;
}

} // namespace

// ---- Decoders ------------------------------------------------------------

TEST(Decode, JpegGreyStaysGreyAndColourIsRgb) {
    for (int channels : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "channels " << channels);
        // JPEG is lossy, so the decoded pixels are compared with TurboJPEG's own decode of the
        // same bytes and not with the pixels that went in.
        const std::string jpeg = encodeJpeg(64, 48, channels, pagePixels(64, 48, channels, 5));
        qLTPageImagePtr image = decodeJpeg(jpeg);
        ASSERT_TRUE(image) << channels;
        EXPECT_EQ(image->width, 64);
        EXPECT_EQ(image->height, 48);
        EXPECT_EQ(image->channels, channels);
        EXPECT_EQ(pixelsOf(*image), tjDecode(jpeg, channels)) << channels;
    }
}

// TurboJPEG's encoder with a chosen subsampling and flags (progressive, ...).
std::string tjEncode(int w, int h, int channels, int subsampling, int flags) {
    const std::vector<uint8_t> px = pagePixels(w, h, channels, 7);
    tjhandle tj = tjInitCompress();
    // A null buffer with size 0 lets TurboJPEG allocate the output itself. It therefore has to be
    // released with tjFree, and only after the bytes have been copied into the string.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int format = channels == 1 ? TJPF_GRAY : TJPF_RGB;
    const int rc =
        tjCompress2(tj, px.data(), w, 0, h, format, &jpeg, &size, subsampling, 85, flags);
    // A failed compression gives an empty string, which a caller can test before it decodes.
    std::string out = rc == 0 ? std::string(reinterpret_cast<char*>(jpeg), size) : std::string();
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

// The decoder gives TurboJPEG's pixels for every kind of JPEG a scanner writes.
TEST(Decode, JpegKindsGiveTheReferencePixels) {
    struct Case {
        const char* kind;
        int channels, subsampling, flags;
    } cases[] = {
        {"grey", 1, TJSAMP_GRAY, 0},
        {"4:4:4", 3, TJSAMP_444, 0},
        {"4:2:2", 3, TJSAMP_422, 0},
        {"4:2:0", 3, TJSAMP_420, 0},
        {"grey progressive", 1, TJSAMP_GRAY, TJFLAG_PROGRESSIVE},
        {"4:2:0 progressive", 3, TJSAMP_420, TJFLAG_PROGRESSIVE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // 61 and 47 are multiples of neither 8 nor 16, so the last blocks of each row and column
        // are only partly filled, for full and for subsampled chroma alike.
        const std::string jpeg = tjEncode(61, 47, c.channels, c.subsampling, c.flags);
        ASSERT_FALSE(jpeg.empty()) << c.kind;
        qLTPageImagePtr image = decodeJpeg(jpeg);
        ASSERT_TRUE(image) << c.kind;
        EXPECT_EQ(image->channels, c.channels) << c.kind;
        EXPECT_EQ(pixelsOf(*image), tjDecode(jpeg, c.channels)) << c.kind;
    }
}

// Damage the decoder recovers from leaves the page; data that ends before the
// image does gives no image, wherever it ends.
TEST(Decode, JpegWarningsRefuseOnlyMissingData) {
    const std::string jpeg = encodeJpeg(64, 48, 3, pagePixels(64, 48, 3, 5));
    const std::vector<uint8_t> clean = tjDecode(jpeg, 3);
    // These are the first scan header and the first Huffman table; eoi is the start of the
    // two-byte end marker. The cases cut or insert at these places, so the JPEG must end exactly
    // with that marker.
    const std::size_t sos = jpeg.find("\xFF\xDA");
    const std::size_t dht = jpeg.find("\xFF\xC4");
    const std::size_t eoi = jpeg.size() - 2;
    ASSERT_NE(sos, std::string::npos);
    ASSERT_NE(dht, std::string::npos);
    // Works on a fresh copy for each case, so the damage does not add up and the offsets found
    // above stay valid.
    auto inserted = [&](std::size_t at, const std::string& bytes) {
        std::string j = jpeg;
        j.insert(at, bytes);
        return j;
    };
    // The length is passed explicitly because the first byte is zero; read as a C string the junk
    // would be empty and the insertions would change nothing.
    const std::string junk("\x00\x17\x42", 3);
    // Cut at its last scan header, this file keeps complete earlier scans, so the decoder sees a
    // whole coarse picture with its refinement missing.
    const std::string progressive = tjEncode(64, 48, 3, TJSAMP_420, TJFLAG_PROGRESSIVE);
    struct Case {
        const char* what;
        std::string bytes;
        bool loads;
    } cases[] = {
        {"extraneous bytes before a table", inserted(dht, junk), true},
        {"extraneous bytes before the scan", inserted(sos, junk), true},
        {"extraneous bytes before the end marker", inserted(eoi, junk), true},
        {"data after the end marker", jpeg + junk, true},
        {"cut in the scan", jpeg.substr(0, (sos + eoi) / 2), false},
        {"cut in the scan, end marker added", jpeg.substr(0, (sos + eoi) / 2) + "\xFF\xD9", false},
        // All the scan's data is there; only the marker after it is missing.
        {"end marker missing", jpeg.substr(0, eoi), true},
        {"cut in the last bytes of the scan", jpeg.substr(0, eoi - 3), false},
        {"cut in the tables", jpeg.substr(0, dht + 8), false},
        {"extraneous bytes, then cut", inserted(sos, junk).substr(0, (sos + eoi) / 2), false},
        // A progressive file is read whole before its first row: a missing end
        // marker cannot be told from missing scans.
        {"progressive, cut between scans", progressive.substr(0, progressive.rfind("\xFF\xDA")),
         false},
        {"progressive, end marker missing", progressive.substr(0, progressive.size() - 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qLTPageImagePtr image = decodeJpeg(c.bytes);
        EXPECT_EQ(static_cast<bool>(image), c.loads) << c.what;
        // clean is the decode of the baseline file. The progressive cases come from other pixels
        // and expect no image; one that was expected to load would need its own reference here. An
        // image that loads against expectation is already reported above.
        if (image && c.loads) {
            EXPECT_EQ(pixelsOf(*image), clean) << c.what;
        }
    }
}

TEST(Decode, JpegCmykBecomesRgb) {
    // Uniform stored CMYK (inverted inks): red = C * K / 255.
    std::vector<uint8_t> cmyk;
    // One colour over the whole 16 x 16 image leaves no edges for the compression to blur, so a
    // single pixel can stand for all.
    for (int i = 0; i < 16 * 16; ++i)
        cmyk.insert(cmyk.end(), {200, 100, 255, 128});
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(tj, cmyk.data(), 16, 0, 16, TJPF_CMYK, &jpeg, &size, TJSAMP_444, 100, 0),
              0);
    qLTPageImagePtr image = qLTDecodeJpeg(jpeg, size);
    // The JPEG buffer is gone before the image is examined, so the checks below also require that
    // the image owns its pixels.
    tjFree(jpeg);
    tjDestroy(tj);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->channels, 3);
    // The integer expectations are 100, 50 and 128 for red, green and blue. The tolerance of 3
    // absorbs the loss that remains even at quality 100.
    EXPECT_NEAR(image->row(8)[3 * 8 + 0], 200 * 128 / 255, 3);
    EXPECT_NEAR(image->row(8)[3 * 8 + 1], 100 * 128 / 255, 3);
    EXPECT_NEAR(image->row(8)[3 * 8 + 2], 255 * 128 / 255, 3);
}

TEST(Decode, PngKindsComeOutAsEightBitSamples) {
    // The width of 7 leaves one unused bit in each row of the 1-bit case, which must not turn into
    // a pixel.
    const int w = 7, h = 5, n = w * h;
    const std::vector<uint8_t> g = ramp(n, 37);
    std::vector<uint8_t> rgb = ramp(3 * n, 11), ga = ramp(2 * n, 23), rgba = ramp(4 * n, 29);
    // 16-bit samples v * 257 scale back to v exactly; 0x8000 rounds to 128.
    std::vector<uint8_t> g16, g16want;
    // Multiplying by 257 repeats the byte: 37 becomes 9509, or 0x2525. Sample 3 is replaced by
    // 32768, and 32768 / 257 is about 127.5, so it tells rounding (128) from truncation (127). The
    // high byte is pushed first, as PNG stores it.
    for (int i = 0; i < n; ++i) {
        const int v = i == 3 ? 0x8000 : g[i] * 257;
        g16.push_back(static_cast<uint8_t>(v >> 8));
        g16.push_back(static_cast<uint8_t>(v & 0xFF));
        g16want.push_back(i == 3 ? 128 : g[i]);
    }
    std::vector<uint8_t> rgba16;
    // Writing each byte twice is the same as multiplying by 257, so the expected 8-bit result is
    // rgba itself.
    for (uint8_t v : rgba) {
        rgba16.push_back(v);
        rgba16.push_back(v);
    }
    // 1-bit grey: one row byte per row, bits 1010 0110 -> 255 0 255 0 0 255 255.
    const std::vector<uint8_t> bits(h, 0xA6);
    std::vector<uint8_t> bitsWant;
    for (int y = 0; y < h; ++y)
        bitsWant.insert(bitsWant.end(), {255, 0, 255, 0, 0, 255, 255});
    const std::vector<png_color> palette = {{255, 0, 0}, {0, 255, 0}, {10, 20, 30}};
    std::vector<uint8_t> indices(n), palWant, palAlphaWant;
    // The indices cycle 0, 1, 2. The alphas chosen here, 255, 0 and 77, have to stay in step with
    // the tRNS list passed to rawPng in the palette case below. Pixel 1 is thus green with alpha
    // 0: its colour must survive although it is invisible.
    for (int i = 0; i < n; ++i) {
        indices[i] = static_cast<uint8_t>(i % 3);
        const png_color c = palette[i % 3];
        palWant.insert(palWant.end(), {c.red, c.green, c.blue});
        palAlphaWant.insert(palAlphaWant.end(), {c.red, c.green, c.blue});
        palAlphaWant.push_back(i % 3 == 1 ? 0 : i % 3 == 2 ? 77 : 255);
    }
    png_color_16 key{};
    // The key is the first sample, 0. As 37 * i reaches a multiple of 256 again only at i = 256,
    // just the first of the 35 pixels becomes transparent; the others get alpha 255, and the grey
    // values stay as they are.
    key.gray = g[0];
    std::vector<uint8_t> keyedWant;
    for (int i = 0; i < n; ++i)
        keyedWant.insert(keyedWant.end(), {g[i], static_cast<uint8_t>(g[i] == g[0] ? 0 : 255)});

    struct Case {
        const char* kind;
        std::string png;
        int channels;
        std::vector<uint8_t> want;
    } cases[] = {
        {"grey", encodePng(w, h, 1, g), 1, g},
        {"grey+alpha", encodePng(w, h, 2, ga), 2, ga},
        {"rgb", encodePng(w, h, 3, rgb), 3, rgb},
        {"rgba", encodePng(w, h, 4, rgba), 4, rgba},
        {"grey 16-bit", encodePng(w, h, 1, g16, 16), 1, g16want},
        {"rgba 16-bit", encodePng(w, h, 4, rgba16, 16), 4, rgba},
        {"rgb interlaced", encodePng(w, h, 3, rgb, 8, true), 3, rgb},
        {"grey 16-bit interlaced", encodePng(w, h, 1, g16, 16, true), 1, g16want},
        {"palette", qvttest::encodePngPalette(w, h, indices, {255, 0, 0, 0, 255, 0, 10, 20, 30}), 3,
         palWant},
        {"palette + tRNS",
         rawPng(w, h, PNG_COLOR_TYPE_PALETTE, 8, indices, palette, {255, 0, 77}, nullptr), 4,
         palAlphaWant},
        {"grey 1-bit", rawPng(w, h, PNG_COLOR_TYPE_GRAY, 1, bits, {}, {}, nullptr), 1, bitsWant},
        {"grey + tRNS key", rawPng(w, h, PNG_COLOR_TYPE_GRAY, 8, g, {}, {}, &key), 2, keyedWant},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        qLTPageImagePtr image = decodePng(c.png);
        ASSERT_TRUE(image) << c.kind;
        EXPECT_EQ(image->width, w) << c.kind;
        EXPECT_EQ(image->height, h) << c.kind;
        EXPECT_EQ(image->channels, c.channels) << c.kind;
        // A wrong channel count has been reported just above and would make the pixel vectors
        // differ in length as well, so comparing them would only add noise.
        if (image->channels == c.channels) {
            EXPECT_EQ(pixelsOf(*image), c.want) << c.kind;
        }
    }
}

TEST(Decode, BrokenBytesGiveNoImage) {
    const std::string jpeg = encodeJpeg(40, 30, 3, pagePixels(40, 30, 3, 2));
    const std::string png = encodePng(40, 30, 3, pagePixels(40, 30, 3, 2));
    EXPECT_FALSE(decodeJpeg(jpeg.substr(0, jpeg.size() / 2))); // premature end
    EXPECT_FALSE(decodeJpeg(jpeg.substr(0, 100)));             // ends in the header
    EXPECT_FALSE(decodeJpeg(png));                             // not a JPEG
    EXPECT_FALSE(decodeJpeg(""));
    // The closing IEND chunk takes 12 of the 30 bytes removed, so the cut reaches into the chunk
    // before it.
    EXPECT_FALSE(decodePng(png.substr(0, png.size() - 30))); // image data cut short
    // Twenty bytes hold the signature, the chunk length, the chunk type and the width; the height
    // is already missing.
    EXPECT_FALSE(decodePng(png.substr(0, 20)));              // IHDR cut short
    EXPECT_FALSE(decodePng(jpeg));
    EXPECT_FALSE(decodePng(""));
    std::string badCrc = png;
    // The checksum occupies bytes 29 to 32, so this flips one bit of it and leaves the header's
    // size and format valid. Only a checksum test can notice.
    badCrc[30] = static_cast<char>(badCrc[30] ^ 0x01); // IHDR checksum
    EXPECT_FALSE(decodePng(badCrc));
}

// Sizes are checked from the header, before the pixels are allocated.
TEST(Decode, OversizeHeadersAreRefused) {
    const std::string jpeg = encodeJpeg(16, 16, 1, std::vector<uint8_t>(256, 128));
    const std::string png = encodePng(16, 16, 1, std::vector<uint8_t>(256, 128));
    EXPECT_FALSE(decodeJpeg(withJpegSize(jpeg, 40000, 16)));    // side over 32767
    // Each side is within 32767 here, so only the area, 400,000,000 against 268,435,456 pixels,
    // can cause the refusal.
    EXPECT_FALSE(decodeJpeg(withJpegSize(jpeg, 20000, 20000))); // over 2^28 pixels
    EXPECT_FALSE(decodePng(withPngSize(png, 16, 40000)));
    EXPECT_FALSE(decodePng(withPngSize(png, 20000, 20000)));
    // Patching in the true size must leave a loadable file, which shows that the two refusals
    // above come from the sizes and not from a spoilt header.
    EXPECT_TRUE(decodePng(withPngSize(png, 16, 16))); // the patch itself is sound
}

// The side limit and the area limit are tested apart. 32767 x 8192 is 268,427,264, just under
// 2^28, with a side at its maximum; 16384 x 16385 exceeds the area with short sides; 32768 x 1
// exceeds only the side. A zero side is refused too.
TEST(Decode, SizeLimits) {
    EXPECT_TRUE(qLTImageSizeAllowed(32767, 8192));
    EXPECT_TRUE(qLTImageSizeAllowed(16384, 16384)); // exactly 2^28
    EXPECT_FALSE(qLTImageSizeAllowed(16384, 16385));
    EXPECT_FALSE(qLTImageSizeAllowed(32768, 1));
    EXPECT_FALSE(qLTImageSizeAllowed(0, 10));
}

// The large-page advice is a hint: a block keeps its bytes, before and after
// it, whatever its start and length (under, at and over one 2 MiB page), and
// takes new writes as before.
TEST(LargePages, AdviceKeepsTheBlockAsItIs) {
    constexpr std::size_t kPage = std::size_t{1} << 21;
    struct Case {
        std::size_t offset;
        std::size_t size;
    };
    const Case cases[] = {{0, 0},
                          {1, 1},
                          {0, kPage - 1},
                          {0, kPage},
                          {1, kPage + 4096},
                          {4095, 5 * kPage + 3},
                          {kPage - 1, 3 * kPage}};
    for (const Case& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + ", size " + std::to_string(c.size));
        // Room for the block and one byte either side of it.
        std::vector<uint8_t> bytes(c.offset + c.size + 2);
        // The pattern depends on the index, so bytes that were cleared or shifted show up and not
        // only bytes that were overwritten with something new.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 131 + 7);
        // The advised block runs from index offset + 1 to offset + size, which leaves at least one
        // byte before it and one after it. With size 0 the call gets an empty block.
        qLTAdviseLargePages(bytes.data() + c.offset + 1, c.size);
        std::size_t moved = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            moved += bytes[i] != static_cast<uint8_t>(i * 131 + 7);
        EXPECT_EQ(moved, 0u);
        // The second pattern equals the first at only one index in 128, so writes that did not
        // take effect would be counted. moved carries on from the first count, which is 0 when the
        // first check passes.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 17 + 1);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            moved += bytes[i] != static_cast<uint8_t>(i * 17 + 1);
        EXPECT_EQ(moved, 0u);
    }
}

// ---- Renderings -----------------------------------------------------------

TEST(Render, RedOverWhite) {
    auto grey = qvttest::makePageImage(2, 1, 1, {0, 200});
    // One scratch buffer serves all the calls, and a result may point into it, so each result is
    // compared before the next call.
    std::unique_ptr<uint8_t[]> scratch;
    EXPECT_EQ(qLTRenderRed(*grey, scratch), grey->pixels.get()); // no copy

    // (c, a): transparent is white, opaque keeps c, half-covered black is 127.
    auto ga = qvttest::makePageImage(4, 1, 2, {0, 0, 0, 255, 0, 128, 200, 51});
    const uint8_t* red = qLTRenderRed(*ga, scratch);
    // The last pixel has c = 200 and a = 51, a fifth of full cover: 200 * 51 / 255 = 40 plus 204
    // of white makes 244.
    EXPECT_EQ(std::vector<uint8_t>(red, red + 4), (std::vector<uint8_t>{255, 0, 127, 244}));

    auto rgb = qvttest::makePageImage(2, 1, 3, {10, 20, 30, 40, 50, 60});
    red = qLTRenderRed(*rgb, scratch);
    EXPECT_EQ(std::vector<uint8_t>(red, red + 2), (std::vector<uint8_t>{10, 40}));

    auto rgba = qvttest::makePageImage(2, 1, 4, {10, 20, 30, 0, 200, 0, 0, 51});
    red = qLTRenderRed(*rgba, scratch);
    // The transparent pixel turns white whatever its colour; the second gives 244 by the same sum
    // as above. Green and blue play no part.
    EXPECT_EQ(std::vector<uint8_t>(red, red + 2), (std::vector<uint8_t>{255, 244}));
}

TEST(Render, LuminanceOverWhite) {
    std::unique_ptr<uint8_t[]> scratch;
    auto rgb = qvttest::makePageImage(4, 1, 3, {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30});
    const uint8_t* y = qLTRenderLuminance(*rgb, scratch);
    // The values fit the weights 0.299, 0.587 and 0.114, rounded to nearest: 76.2, 149.7 and 29.1
    // for the pure colours, and 2.99 + 11.74 + 3.42 = 18.15 for the last pixel.
    EXPECT_EQ(std::vector<uint8_t>(y, y + 4), (std::vector<uint8_t>{76, 150, 29, 18}));

    auto rgba = qvttest::makePageImage(2, 1, 4, {0, 0, 0, 0, 255, 255, 255, 255});
    y = qLTRenderLuminance(*rgba, scratch);
    // Transparent black and opaque white must be indistinguishable once laid over white.
    EXPECT_EQ(std::vector<uint8_t>(y, y + 2), (std::vector<uint8_t>{255, 255}));

    auto ga = qvttest::makePageImage(2, 1, 2, {0, 128, 90, 255});
    y = qLTRenderLuminance(*ga, scratch);
    EXPECT_EQ(std::vector<uint8_t>(y, y + 2), (std::vector<uint8_t>{127, 90}));
}

// ---- loadImage ------------------------------------------------------------

// Every way a load fails: the messages in order, and no image.
TEST(LoadImage, FailuresPrintTheirMessagesAndGiveNull) {
    TempDir dir;
    const std::string jpeg = encodeJpeg(60, 80, 1, pagePixels(60, 80, 1, 9));
    const std::string png = encodePng(60, 80, 3, pagePixels(60, 80, 3, 9));
    // Data after the end marker, which the decoder never reads.
    const std::string padded = jpeg + std::string(64, 'x');

    const std::string book = dir.file("book.zip");
    // png.jpg and p.gif hold intact images under names that do not fit them. deflate.jpg,
    // short.jpg and claim.jpg go in sound and are damaged afterwards in the archive's own bytes.
    makeZip(book, {{"empty.jpg", ""},
                   {"png.jpg", png},
                   {"p.gif", jpeg},
                   {"cut.jpg", jpeg.substr(0, jpeg.size() / 2)},
                   {"huge.jpg", withJpegSize(jpeg, 40000, 80)},
                   {"many.jpg", withJpegSize(jpeg, 20000, 20000)},
                   {"huge.png", withPngSize(png, 60, 33000)},
                   {"deflate.jpg", jpeg},
                   {"short.jpg", jpeg},
                   {"claim.jpg", jpeg}});
    std::string bytes = qvttest::readFile(book);
    // Flipping bits in 40 bytes of the compressed data damages the stream itself, while the
    // archive's directory stays readable and the entry is still found.
    const std::size_t at = qvttest::zipLocalData(bytes, "deflate.jpg");
    for (std::size_t i = 40; i < 80; ++i)
        bytes[at + i] = static_cast<char>(bytes[at + i] ^ 0x5A);
    // The recorded size promises 1000 bytes more than the entry yields. The next patch claims one
    // byte past 512 MiB for the same small JPEG.
    qvttest::patchZipSize(bytes, "short.jpg", static_cast<uint32_t>(jpeg.size() + 1000));
    qvttest::patchZipSize(bytes, "claim.jpg", (512u << 20) + 1u);
    writeFile(book, bytes);

    // Stored entries: the checksum is the only thing that sees the damage.
    const std::string stored = dir.file("stored.zip");
    makeZip(stored, {{"crc.jpg", padded}}, false);
    bytes = qvttest::readFile(stored);
    // The flipped bit lies 10 bytes before the end, inside the 64 bytes of padding, so the JPEG
    // proper is untouched and would decode.
    bytes[qvttest::zipLocalData(bytes, "crc.jpg") + padded.size() - 10] ^= 0x01;
    writeFile(stored, bytes);

    // The dot belongs to the folder's name, and the file in it ends in jpg with no dot before it,
    // so neither may pass for an extension.
    mkdir(dir.file("a.d").c_str(), 0755);
    writeFile(dir.file("a.d/xjpg"), jpeg);
    writeFile(dir.file("a.d/empty.png"), "");
    writeFile(dir.file("a.d/cut.png"), png.substr(0, png.size() / 2));
    // A folder with an image's name: the path exists, but there are no file contents to read.
    mkdir(dir.file("a.d/folder.jpg").c_str(), 0755);

    // The texts are compared to the letter, spelling included. This line ends each failure; a
    // reason, where there is one, comes before it. An unopenable archive and an unknown entry give
    // a reason, while a missing file on disk gives only this line.
    const std::string bad = "image is not build\n";
    struct Case {
        std::string archive, entry, out;
    } cases[] = {
        {dir.file("gone.zip"), "p.jpg", "error\n" + bad},
        {book, "missing.jpg", "file note found\n" + bad},
        {book, "EMPTY.JPG", "file note found\n" + bad}, // names match exactly
        {book, "empty.jpg", bad},
        {book, "png.jpg", bad},
        {book, "p.gif", bad},
        {book, "cut.jpg", bad},
        {book, "huge.jpg", bad},
        {book, "many.jpg", bad},
        {book, "huge.png", bad},
        {book, "deflate.jpg", bad},
        {book, "short.jpg", bad},
        {book, "claim.jpg", bad},
        {stored, "crc.jpg", bad},
        {"", dir.file("a.d/xjpg"), bad},
        {"", dir.file("a.d/empty.png"), bad},
        {"", dir.file("a.d/cut.png"), bad},
        {"", dir.file("a.d/folder.jpg"), bad},
        {"", dir.file("a.d/missing.jpg"), bad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        Load r = load(c.archive, c.entry);
        EXPECT_FALSE(r.image) << c.entry;
        EXPECT_EQ(r.out, c.out) << c.entry;
    }
    // The same bytes load when intact, so the cases above fail for their stated reason.
    makeZip(stored, {{"crc.jpg", padded}, {"p.gif.jpg", jpeg}}, false);
    EXPECT_TRUE(load(stored, "crc.jpg").image);
    // Only the last extension counts, so .gif in the middle of a name does no harm.
    EXPECT_TRUE(load(stored, "p.gif.jpg").image);
}

// p.JPG and x.Png, from an archive (in a folder) and from a directory: the
// right sizes, no message, and the rasters of the decoded pixels.
TEST(LoadImage, ArchiveAndDirectoryPagesGiveTheirRasters) {
    TempDir dir;
    const int jw = 180, jh = 260, pw = 150, ph = 210;
    const std::vector<uint8_t> jpegPixels = pagePixels(jw, jh, 1, 21);
    const std::vector<uint8_t> pngPixels = pagePixels(pw, ph, 4, 22);
    const std::string jpeg = encodeJpeg(jw, jh, 1, jpegPixels);
    const std::string colour = encodeJpeg(jw, jh, 3, pagePixels(jw, jh, 3, 23));
    const std::string png = encodePng(pw, ph, 4, pngPixels);
    makeZip(dir.file("book.zip"),
            {{"pages/", ""}, {"pages/p.JPG", jpeg}, {"pages/x.Png", png}, {"c.jpeg", colour}});
    mkdir(dir.file("book").c_str(), 0755);
    writeFile(dir.file("book/p.JPG"), jpeg);
    writeFile(dir.file("book/x.Png"), png);
    writeFile(dir.file("book/c.jpeg"), colour);

    // A PNG must give back the exact pixels that were encoded, whereas the JPEGs are judged
    // against the test's own decode. Any other name falls through to the colour JPEG, so a new
    // page needs its own branch.
    auto expected = [&](const std::string& name) {
        if (name == "x.Png")
            return qvttest::makePageImage(pw, ph, 4, pngPixels);
        if (name == "p.JPG")
            return qvttest::makePageImage(jw, jh, 1, tjDecode(jpeg, 1));
        return qvttest::makePageImage(jw, jh, 3, tjDecode(colour, 3));
    };
    struct Case {
        std::string archive, entry, name;
    } cases[] = {
        {dir.file("book.zip"), "pages/p.JPG", "p.JPG"},
        {dir.file("book.zip"), "pages/x.Png", "x.Png"},
        {dir.file("book.zip"), "c.jpeg", "c.jpeg"},
        {"", dir.file("book/p.JPG"), "p.JPG"},
        {"", dir.file("book/x.Png"), "x.Png"},
        {"", dir.file("book/c.jpeg"), "c.jpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        Load r = load(c.archive, c.entry);
        ASSERT_TRUE(r.image) << c.entry;
        EXPECT_EQ(r.out, "") << c.entry;
        auto want = expected(c.name);
        EXPECT_EQ(r.image->width, want->width) << c.entry;
        EXPECT_EQ(r.image->height, want->height) << c.entry;
        EXPECT_EQ(pixelsOf(*r.image), pixelsOf(*want)) << c.entry;
        // Beyond the pixels, this follows the page into the raster that layout works on and
        // compares it with one computed independently from the red rendering.
        std::unique_ptr<qLT::qLTImage> raster(qLTImageCreateWithNSImage(r.image.get()));
        auto reference = qvttest::referenceRaster(qvttest::referenceRed(*want), want->width,
                                                  want->height, want->height, 0);
        EXPECT_TRUE(qvttest::sameRaster(*raster, *reference)) << c.entry;
    }
}

// A name longer than minizip's own lookup buffer is found whole.
TEST(LoadImage, LongEntryNamesAreFound) {
    TempDir dir;
    const std::string jpeg = encodeJpeg(20, 20, 1, std::vector<uint8_t>(400, 90));
    const std::string name = std::string(300, 'n') + ".jpg";
    // The names are 303 and 304 characters long and agree in their first 299.
    makeZip(dir.file("long.zip"), {{name.substr(0, 299) + ".jpg", jpeg}, {name, jpeg}});
    Load r = load(dir.file("long.zip"), name);
    EXPECT_TRUE(r.image);
    EXPECT_EQ(r.out, "");
}

namespace {

// What loading an entry gives through an index: the image's width (0 for
// none) and the messages, which go to the caller's buffer and not to stdout.
struct IndexedLoad {
    int width = 0;
    std::string messages;
    std::string printed;
};

// A null index makes loadImage walk the entry list. Stdout is captured as well, to show that
// messages sent to the buffer are not also printed.
IndexedLoad loadIndexed(const std::string& archive, const std::string& entry,
                        const qLT::ArchiveIndex* index) {
    IndexedLoad r;
    StdoutCapture capture;
    const qLTPageImagePtr image = loadImage(archive.c_str(), entry, index, &r.messages);
    r.printed = capture.text();
    r.width = image ? image->width : 0;
    return r;
}

} // namespace

// Entries found through the book's index are the ones the walk of the entry
// list finds: the first of two entries of one name, names in folders, and
// "file note found" for a name the archive does not hold; an index of another
// archive (positions that hold other names) falls back to the walk.
TEST(LoadImage, IndexedArchiveFindsWhatTheWalkFinds) {
    TempDir dir;
    // The width works as a label: it tells which entry was loaded, even between two entries of the
    // same name.
    auto page = [](int w) { return encodeJpeg(w, 30, 1, std::vector<uint8_t>(w * 30, 200)); };
    const std::string book = dir.file("book.zip");
    // dup2.jpg is renamed dup1.jpg below: two entries of one name, 41 and 42 wide.
    makeZip(book, {{"notes.txt", "x"},
                   {"a.jpg", page(20)},
                   {"dup1.jpg", page(41)},
                   {"sub/c.png", encodePng(23, 9, 1, std::vector<uint8_t>(23 * 9, 9))},
                   {"dup2.jpg", page(42)},
                   {"broken.jpg", "not a jpeg"}});
    std::string bytes = qvttest::readFile(book);
    // The replacement has the same length, so no offset in the archive moves. The loop changes
    // each occurrence, as a zip repeats the name in the entry's local header and in the central
    // directory, and both must agree.
    for (std::size_t at = bytes.find("dup2.jpg"); at != std::string::npos;
         at = bytes.find("dup2.jpg", at))
        bytes.replace(at, 8, "dup1.jpg");
    writeFile(book, bytes);
    const std::string other = dir.file("other.zip");
    // Here a.jpg comes fourth, while in the book it comes second, so a place taken from this
    // archive's index leads to another entry there.
    makeZip(other, {{"sub/c.png", "?"}, {"broken.jpg", "?"}, {"dup1.jpg", "?"}, {"a.jpg", "?"}});

    std::vector<std::string> list;
    qLT::ArchiveIndex index;
    ASSERT_TRUE(listFilesInZipFile(book.c_str(), list, &index));
    // notes.txt is left out, the archive's order is kept and both dup1.jpg entries appear.
    // broken.jpg is listed too, as its contents play no part in the listing.
    EXPECT_EQ(list, (std::vector<std::string>{"a.jpg", "dup1.jpg", "sub/c.png", "dup1.jpg",
                                              "broken.jpg"}));
    // Five names are listed but only four are distinct: the index keeps one entry for the repeated
    // name.
    EXPECT_EQ(index.entries.size(), 4u);
    std::vector<std::string> otherList;
    qLT::ArchiveIndex stale;
    ASSERT_TRUE(listFilesInZipFile(other.c_str(), otherList, &stale));

    const std::string bad = "image is not build\n";
    const struct Case {
        std::string entry;
        int width;
        std::string messages;
    } cases[] = {
        {"a.jpg", 20, ""},
        {"dup1.jpg", 41, ""},
        {"sub/c.png", 23, ""},
        {"broken.jpg", 0, bad},
        {"missing.jpg", 0, "file note found\n" + bad},
        {"A.JPG", 0, "file note found\n" + bad},
        {"c.png", 0, "file note found\n" + bad},
    };
    for (const Case& c : cases) {
        // Each name is looked up with the right index, the foreign one and none, and all three
        // must agree in width and messages. The null pointer needs its cast because a braced list
        // in a range-for must have a single element type.
        for (const qLT::ArchiveIndex* ix :
             {&index, &stale, static_cast<qLT::ArchiveIndex*>(nullptr)}) {
            SCOPED_TRACE(c.entry + (ix == &index   ? " (index)"
                                    : ix == &stale ? " (stale)"
                                                   : " (walk)"));
            const IndexedLoad r = loadIndexed(book, c.entry, ix);
            EXPECT_EQ(r.width, c.width);
            EXPECT_EQ(r.messages, c.messages);
            EXPECT_EQ(r.printed, "");
        }
    }
    // The book's listing carries the index.
    const qLT::Book listed = qLT::listBook(book);
    EXPECT_EQ(listed.index.entries.size(), 4u);
    EXPECT_EQ(loadIndexed(book, "sub/c.png", &listed.index).width, 23);
}
