/*
 * Compresses a bitmap into a JPEG stream in two layers. EncodeJpeg checks the bitmap's geometry
 * and turns error codes into EJPEG; compressToMemory makes the libjpeg calls and reports failure
 * by return code, because libjpeg's errors leave it by longjmp. The stream passes between them as
 * a malloc'ed buffer, which EncodeJpeg copies into a vector and then frees.
 */
#include "container/JpegEncoder.h"

#include "container/JpegDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jerror.h>
#include <jpeglib.h>

namespace zd::container {

namespace {

struct EncoderErrors {
    // Must stay the first member: libjpeg hands back only cinfo->err, and encoderErrorExit casts
    // that pointer to the whole struct.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void encoderErrorExit(j_common_ptr cinfo)
{
    auto *errors = reinterpret_cast<EncoderErrors *>(cinfo->err);
    std::longjmp(errors->jump, 1);
}

void encoderSilence(j_common_ptr, int) {}

// All libjpeg calls and the only setjmp live here; the frame holds plain C data
// alone, so a longjmp out of libjpeg skips no destructor. Returns 0 or
// libjpeg's message code; on success *out/*outSize hold a malloc'ed stream.
int compressToMemory(const Bitmap *bitmap, int quality, bool progressive, unsigned char **out,
                     unsigned long *outSize)
{
    jpeg_compress_struct cinfo;
    EncoderErrors errors;
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = encoderErrorExit;
    errors.pub.emit_message = encoderSilence;
    if (setjmp(errors.jump)) {
        const int code = errors.pub.msg_code;
        jpeg_destroy_compress(&cinfo);
        std::free(*out);
        *out = nullptr;
        *outSize = 0;
        // 0 means success to the caller, so a failure without a message code is reported as out of
        // memory.
        return code != 0 ? code : JERR_OUT_OF_MEMORY;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = static_cast<JDIMENSION>(bitmap->width);
    cinfo.image_height = static_cast<JDIMENSION>(bitmap->height);
    const bool grey = bitmap->format == PixelFormat::Grey8;
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // Reads in_color_space, so it follows the input fields; it also resets quality and scan
    // script, so the calls below must come after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    auto *pixels = const_cast<std::uint8_t *>(bitmap->pixels.data());
    while (cinfo.next_scanline < cinfo.image_height) {
        // Widened before the multiplication so that a large picture's row offset does not wrap at
        // 32 bits.
        JSAMPROW row = pixels + static_cast<std::size_t>(cinfo.next_scanline) * bitmap->stride;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return 0;
}

} // namespace

std::vector<std::uint8_t> EncodeJpeg(const Bitmap &bitmap, const JpegEncodeOptions &options)
{
    const int bpp = bitmap.bytesPerPixel();
    if (bitmap.isEmpty() || bitmap.width < 0 || bitmap.height < 0 || bitmap.stride < bitmap.width * bpp
        || bitmap.pixels.size() < static_cast<std::size_t>(bitmap.height) * static_cast<std::size_t>(bitmap.stride))
        throw EJPEG(JERR_BAD_IN_COLORSPACE);

    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    const int code = compressToMemory(&bitmap, options.quality, options.progressive, &out, &outSize);
    if (code != 0)
        throw EJPEG(code);
    std::vector<std::uint8_t> bytes;
    // The allocation can throw while no object owns out, so the buffer is freed before the
    // exception goes on.
    try {
        bytes.assign(out, out + outSize);
    } catch (...) {
        std::free(out);
        throw;
    }
    std::free(out);
    return bytes;
}

} // namespace zd::container
