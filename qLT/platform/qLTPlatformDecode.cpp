// qLTPlatformDecode.cpp: JPEG and PNG decoding into page images.
//
//   qLTDecodeJpeg     header, size check, one TurboJPEG decode into the image's pixels
//   qLTDecodePng      IHDR, size check, libpng transforms to 8 bits, rows read in place
//   cmykToRgb         (file-local) the decoded CMYK samples turned into RGB in place
//
// Method: each decoder reads the header alone first, refuses a size that
// qLTImageSizeAllowed refuses, then allocates the page image once and decodes
// straight into it: a grey JPEG stays one byte per pixel, a colour one is
// decoded to RGB; a PNG keeps its own channel layout after expansion to 8 bits.
// Every call makes its own decoder state, so calls on different threads share
// nothing. The decoders print nothing.
#include "qLTPlatformDecode.h"

#include <climits>
#include <csetjmp>
#include <cstring>

#include <png.h>
#include <turbojpeg.h>

namespace {

// TurboJPEG decodes CMYK only as CMYK. Adobe files (the usual kind) store the
// inks inverted, so red = C * K / 255 of the stored samples. The RGB triple of
// pixel i lands at 3i, never past the CMYK samples not yet read at 4i.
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

qLTPageImage* decodeJpegWith(tjhandle tj, const uint8_t* data, unsigned long size) {
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(tj, data, size, &width, &height, &subsampling, &colorspace) != 0)
        return nullptr;
    if (!qLTImageSizeAllowed(width, height))
        return nullptr;
    const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    const int format = colorspace == TJCS_GRAY ? TJPF_GRAY : cmyk ? TJPF_CMYK : TJPF_RGB;
    qLTPageImage* image = qLTNewImage(width, height, tjPixelSize[format]);
    if (image == nullptr)
        return nullptr;
    // Any -1, a warning included, is a failure: a warning means damaged data
    // (a premature end fills the rest of the page with grey).
    if (tjDecompress2(tj, data, size, image->pixels.get(), width, 0, height, format,
                      TJFLAG_LIMITSCANS) != 0) {
        qLTDeleteImage(image);
        return nullptr;
    }
    if (cmyk)
        cmykToRgb(*image);
    return image;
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
    qLTPageImage* image = nullptr;
    std::unique_ptr<png_bytep[]> rows;
};

// Returns false when libpng fails or the image is refused; job->image may
// then hold a partly read image for the caller to delete.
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
    job->rows.reset(new png_bytep[height]);
    for (png_uint_32 y = 0; y < height; ++y)
        job->rows[y] = const_cast<png_bytep>(job->image->row(static_cast<int>(y)));
    png_read_image(png, job->rows.get());
    return true;
}

} // namespace

qLTPageImage* qLTDecodeJpeg(const uint8_t* data, std::size_t size) {
    if (data == nullptr || size == 0 || size > ULONG_MAX)
        return nullptr;
    tjhandle tj = tjInitDecompress();
    if (tj == nullptr)
        return nullptr;
    qLTPageImage* image = decodeJpegWith(tj, data, static_cast<unsigned long>(size));
    tjDestroy(tj);
    return image;
}

qLTPageImage* qLTDecodePng(const uint8_t* data, std::size_t size) {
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
    if (ok)
        return job.image;
    qLTDeleteImage(job.image);
    return nullptr;
}
