// fixturefiles.cpp: image files and archives for fixtures.
#include "fixturefiles.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <png.h>
#include <turbojpeg.h>
#include <zip.h>

namespace pagegen {

// Carries fixtures between memory and files: archives through libzip, images through TurboJPEG and
// libpng, plain files through streams. Both PNG encoders work out a colour type and a row size and
// pass them to writePng, which collects libpng's output in a string through pngWrite. Each call
// opens and releases its own library handle, so the functions share no state and need no order.
// makeZip gives libzip a heap copy of each entry's data, and zip_close does the actual writing.
void makeZip(const std::string& path, const std::vector<ZipEntry>& entries, bool compress) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za)
        throw std::runtime_error("zip_open failed for " + path);
    for (const ZipEntry& e : entries) {
        // The slash is cut off because zip_dir_add puts it back: "img/" goes in as "img" and is
        // stored as "img/". The empty test must come first, as back() on an empty string is
        // undefined.
        if (!e.name.empty() && e.name.back() == '/') {
            zip_dir_add(za, e.name.substr(0, e.name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        // libzip takes no buffer for an empty entry (it would never free it).
        void* copy = e.data.empty() ? nullptr : std::malloc(e.data.size());
        if (copy)
            std::memcpy(copy, e.data.data(), e.data.size());
        // The last argument makes libzip free the buffer, so the copy belongs to the source from
        // here on if the source was created.
        zip_source_t* src = zip_source_buffer(za, copy, e.data.size(), copy != nullptr);
        const zip_int64_t idx = src ? zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
        // Who frees what depends on how far it got: an existing source owns the copy and releases
        // it, but without a source the copy is still ours. A source that was added belongs to the
        // archive.
        if (idx < 0) {
            if (src)
                zip_source_free(src);
            else
                std::free(copy);
            // Drops the archive with all entries added so far and writes nothing to disk.
            zip_discard(za);
            throw std::runtime_error("zip_file_add failed for " + e.name);
        }
        zip_set_file_compression(za, static_cast<zip_uint64_t>(idx),
                                 compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    // A failed zip_close leaves the handle open, so it still has to be discarded.
    if (zip_close(za) != 0) {
        zip_discard(za);
        throw std::runtime_error("zip_close failed for " + path);
    }
}

// An empty file and one that cannot be opened give the same result, so a caller cannot tell them
// apart.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open has already set the stream's fail state, so this test catches it too.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::vector<ZipEntry> readZip(const std::string& path) {
    std::vector<ZipEntry> out;
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!za)
        throw std::runtime_error("cannot open archive " + path);
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        ZipEntry e;
        e.name = st.name;
        // An entry that cannot be opened stays in the result with its name and empty data, which
        // keeps positions equal to archive indices.
        if (zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0)) {
            e.data.resize(st.size);
            if (st.size)
                zip_fread(f, &e.data[0], st.size);
            zip_fclose(f);
        }
        out.push_back(e);
    }
    // Nothing was changed, so discarding is enough to release the handle.
    zip_discard(za);
    return out;
}

// A channel count other than 1 is read as RGB, so pixels must then hold width * height * 3 bytes.
std::string encodeJpeg(int width, int height, int channels, const std::vector<uint8_t>& pixels,
                       int quality) {
    tjhandle h = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int format = channels == 1 ? TJPF_GRAY : TJPF_RGB;
    // Colour keeps full chroma resolution, so coloured edges are not averaged with their
    // neighbours.
    const int samp = channels == 1 ? TJSAMP_GRAY : TJSAMP_444;
    // The 0 after width stands for rows without padding. As jpeg starts null, the library
    // allocates the buffer, which is why it goes back through tjFree once copied.
    if (tjCompress2(h, pixels.data(), width, 0, height, format, &jpeg, &size, samp, quality,
                    TJFLAG_ACCURATEDCT) != 0) {
        tjDestroy(h);
        throw std::runtime_error("tjCompress2 failed");
    }
    std::string out(reinterpret_cast<const char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(h);
    return out;
}

namespace {

// libpng calls this once for each piece of output, so it must append and not assign.
void pngWrite(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), length);
}

std::string writePng(int width, int height, int colorType, int bitDepth, bool interlaced,
                     const std::vector<uint8_t>& rows, std::size_t rowBytes,
                     const std::vector<uint8_t>* paletteRgb) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler given, libpng reports a failure by jumping back here. The jump point
    // must be set before the calls that follow, and the failure leaves as an exception after the
    // structs are freed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("png write failed");
    }
    png_set_write_fn(png, &out, pngWrite, nullptr);
    png_set_IHDR(png, info, width, height, bitDepth, colorType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> pal;
    if (paletteRgb) {
        // Bytes that do not fill a last triple are dropped: 7 bytes give two colours.
        for (std::size_t i = 0; i + 2 < paletteRgb->size(); i += 3)
            pal.push_back(png_color{(*paletteRgb)[i], (*paletteRgb)[i + 1], (*paletteRgb)[i + 2]});
        png_set_PLTE(png, info, pal.data(), static_cast<int>(pal.size()));
    }
    // The pointers lead into rows without copying, so rows must hold height * rowBytes bytes and
    // stay alive until png_write_png returns.
    std::vector<png_bytep> ptrs(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        ptrs[static_cast<std::size_t>(y)] =
            const_cast<png_bytep>(rows.data() + static_cast<std::size_t>(y) * rowBytes);
    png_set_rows(png, info, ptrs.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace

std::string encodePng(int width, int height, int channels, const std::vector<uint8_t>& pixels,
                      int bitDepth, bool interlaced) {
    // Indexed by the channel count, which must be 1 to 4; entry 0 only fills the place.
    static const int types[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    // Bytes, not samples: 100 RGB pixels at 16 bits make 100 * 3 * 2 = 600.
    const std::size_t rowBytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(channels) * (bitDepth / 8);
    return writePng(width, height, types[channels], bitDepth, interlaced, pixels, rowBytes,
                    nullptr);
}

// Indices stay at 8 bits however few colours there are, so a row is exactly width bytes.
std::string encodePngPalette(int width, int height, const std::vector<uint8_t>& indices,
                             const std::vector<uint8_t>& paletteRgb) {
    return writePng(width, height, PNG_COLOR_TYPE_PALETTE, 8, false, indices,
                    static_cast<std::size_t>(width), &paletteRgb);
}

} // namespace pagegen
