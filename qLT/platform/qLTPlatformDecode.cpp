// qLTPlatformDecode.cpp: JPEG and PNG decoding into page images
// (qLTPlatformDecode.h).
//
//   (file-local) cmykToRgb, jpegFail, jpegMessage, jpegProgress, readJpeg,
//   pngRead, pngSilentError, pngSilentWarning, readPng
//
// Method: each decoder reads the header alone first, refuses a size that
// qLTImageSizeAllowed refuses, then allocates the page image once and decodes
// straight into it: a grey JPEG stays one byte per pixel, a colour one is
// decoded to RGB; a PNG keeps its own channel layout after expansion to 8 bits.
// Every call makes its own decoder state, so calls on different threads share
// nothing. The decoders print nothing.
//
// JPEG goes through libjpeg-turbo's libjpeg interface, which names every
// warning: data that ends early (the file before its end marker, or a scan's
// entropy data) stops the decode at once and gives no image, as does any
// error; other warnings (extraneous bytes before a marker, a damaged Huffman
// code the decoder resynchronises after, an unknown JFIF revision...) leave a
// usable page and are let through.
#include "platform/qLTPlatformDecode.h"

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

namespace {

// A progressive JPEG may hold any number of scans, each a pass over the whole
// image; a file with more than this is not decoded.
constexpr int kMaxJpegScans = 500;

// libjpeg gives CMYK (and YCCK) only as CMYK. Adobe files (the usual kind)
// store the inks inverted, so red = C * K / 255 of the stored samples. The RGB
// triple of pixel i lands at 3i, never past the CMYK samples not yet read at 4i.
void cmykToRgb(qLTPageImage& image) {
    const std::size_t n =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    uint8_t* p = image.pixels.get();
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned c = p[4 * i], m = p[4 * i + 1], y = p[4 * i + 2], k = p[4 * i + 3];
        p[3 * i] = static_cast<uint8_t>((c * k + 127u) / 255u);
        p[3 * i + 1] = static_cast<uint8_t>((m * k + 127u) / 255u);
        p[3 * i + 2] = static_cast<uint8_t>((y * k + 127u) / 255u);
    }
    image.channels = 3;
}

// libjpeg's error record with the jump back into readJpeg; pub comes first,
// so the pointer libjpeg hands back is the record's.
struct JpegErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool oneScan = false; // the image is one sequential scan (known after the header)
};

[[noreturn]] void jpegFail(j_common_ptr jpeg) {
    std::longjmp(reinterpret_cast<JpegErrors*>(jpeg->err)->jump, 1);
}

// Warnings (level -1) that mean missing data end the decode; other warnings
// and trace messages are ignored. A scan that runs out of data before its last
// unit (the decoder would fill the rest with zeros) always ends it. The file
// ending early ends it too, except after the entropy data of a one-scan image,
// where only the end marker is missing; an image of several scans may be
// missing whole scans.
void jpegMessage(j_common_ptr jpeg, int level) {
    if (level >= 0)
        return;
    const int code = jpeg->err->msg_code;
    if (code == JWRN_HIT_MARKER)
        jpegFail(jpeg);
    if (code == JWRN_JPEG_EOF && !reinterpret_cast<JpegErrors*>(jpeg->err)->oneScan)
        jpegFail(jpeg);
}

void jpegProgress(j_common_ptr jpeg) {
    if (reinterpret_cast<j_decompress_ptr>(jpeg)->input_scan_number > kMaxJpegScans)
        jpegFail(jpeg);
}

// What readJpeg fills; it lives in the caller's frame so that a longjmp out of
// libjpeg leaves it intact.
struct JpegJob {
    const uint8_t* data;
    unsigned long size;
    qLTPageImagePtr image;
    std::unique_ptr<JSAMPROW[]> rows;
};

// Returns false when libjpeg fails, data is missing or the image is refused;
// job->image may then hold a partly decoded image, released with the job.
// The caller destroys the decompressor in every case.
bool readJpeg(jpeg_decompress_struct* jpeg, JpegErrors* errors, jpeg_progress_mgr* progress,
              JpegJob* job) {
    if (setjmp(errors->jump))
        return false;
    jpeg->err = jpeg_std_error(&errors->pub);
    errors->pub.error_exit = jpegFail;
    errors->pub.emit_message = jpegMessage;
    jpeg_create_decompress(jpeg);
    progress->progress_monitor = jpegProgress;
    jpeg->progress = progress;
    jpeg_mem_src(jpeg, job->data, job->size);
    jpeg_read_header(jpeg, TRUE);
    errors->oneScan = !jpeg_has_multiple_scans(jpeg);
    if (!qLTImageSizeAllowed(jpeg->image_width, jpeg->image_height))
        return false;
    const J_COLOR_SPACE in = jpeg->jpeg_color_space;
    const bool cmyk = in == JCS_CMYK || in == JCS_YCCK;
    jpeg->out_color_space = in == JCS_GRAYSCALE ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(jpeg);
    const int width = static_cast<int>(jpeg->output_width);
    const int height = static_cast<int>(jpeg->output_height);
    if (width != static_cast<int>(jpeg->image_width) ||
        height != static_cast<int>(jpeg->image_height))
        return false;
    job->image = qLTNewImage(width, height, jpeg->output_components);
    if (job->image == nullptr)
        return false;
    job->rows.reset(new (std::nothrow) JSAMPROW[static_cast<std::size_t>(height)]);
    if (!job->rows)
        return false;
    for (int y = 0; y < height; ++y)
        job->rows[y] = const_cast<JSAMPROW>(job->image->row(y));
    while (jpeg->output_scanline < jpeg->output_height)
        jpeg_read_scanlines(jpeg, job->rows.get() + jpeg->output_scanline,
                            jpeg->output_height - jpeg->output_scanline);
    jpeg_finish_decompress(jpeg);
    if (cmyk)
        cmykToRgb(*job->image);
    return true;
}

struct PngSource {
    const uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

void pngRead(png_structp png, png_bytep out, png_size_t n) {
    PngSource* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (n > src->size - src->pos)
        png_error(png, "unexpected end of data");
    std::memcpy(out, src->data + src->pos, n);
    src->pos += n;
}

void pngSilentError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void pngSilentWarning(png_structp, png_const_charp) {}

// What readPng fills; it lives in the caller's frame so that a longjmp out of
// libpng leaves it intact.
struct PngJob {
    PngSource src;
    qLTPageImagePtr image;
    std::unique_ptr<png_bytep[]> rows;
};

// Returns false when libpng fails or the image is refused; job->image may
// then hold a partly read image, released with the job.
bool readPng(png_structp png, png_infop info, PngJob* job) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &job->src, pngRead);
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!qLTImageSizeAllowed(width, height))
        return false;
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (bitDepth == 16)
        png_set_scale_16(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    if (png_get_bit_depth(png, info) != 8 ||
        png_get_rowbytes(png, info) != static_cast<std::size_t>(width) * channels)
        return false;
    job->image = qLTNewImage(static_cast<int>(width), static_cast<int>(height), channels);
    if (job->image == nullptr)
        return false;
    job->rows.reset(new (std::nothrow) png_bytep[height]);
    if (!job->rows)
        return false;
    for (png_uint_32 y = 0; y < height; ++y)
        job->rows[y] = const_cast<png_bytep>(job->image->row(static_cast<int>(y)));
    png_read_image(png, job->rows.get());
    return true;
}

} // namespace

qLTPageImagePtr qLTDecodeJpeg(const uint8_t* data, std::size_t size) {
    if (data == nullptr || size == 0 || size > ULONG_MAX)
        return nullptr;
    jpeg_decompress_struct jpeg;
    std::memset(&jpeg, 0, sizeof jpeg);
    JpegErrors errors;
    jpeg_progress_mgr progress;
    std::memset(&progress, 0, sizeof progress);
    JpegJob job;
    job.data = data;
    job.size = static_cast<unsigned long>(size);
    const bool ok = readJpeg(&jpeg, &errors, &progress, &job);
    jpeg_destroy_decompress(&jpeg);
    if (!ok)
        return nullptr;
    return std::move(job.image);
}

qLTPageImagePtr qLTDecodePng(const uint8_t* data, std::size_t size) {
    if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return nullptr;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngSilentError, pngSilentWarning);
    if (png == nullptr)
        return nullptr;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }
    PngJob job;
    job.src = PngSource{data, size, 0};
    const bool ok = readPng(png, info, &job);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok)
        return nullptr;
    return std::move(job.image);
}
