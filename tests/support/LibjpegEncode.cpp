/*
 * Paints a synthetic picture one row at a time and compresses it in memory with libjpeg. The setup
 * calls build on each other: the input colour space feeds the defaults, and the stored colour
 * space resets the JFIF flag and sampling that later lines adjust. Errors go to libjpeg's standard
 * handler, which ends the process.
 */
#include "tests/support/LibjpegEncode.h"

#include <cstdlib>

namespace zdtest {

Bytes EncodeWithLibjpeg(const EncodeRequest &r)
{
    const bool inks = r.stored == JCS_CMYK || r.stored == JCS_YCCK;
    const int components = inks ? 4 : r.stored == JCS_GRAYSCALE ? 1 : 3;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(r.width);
    cinfo.image_height = static_cast<JDIMENSION>(r.height);
    cinfo.input_components = components;
    cinfo.in_color_space = inks ? JCS_CMYK : components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, r.stored);
    jpeg_set_quality(&cinfo, 90, TRUE);
    if (!r.jfif)
        cinfo.write_JFIF_header = FALSE;
    if (r.lumaH > 0 && r.lumaV > 0) {
        cinfo.comp_info[0].h_samp_factor = r.lumaH;
        cinfo.comp_info[0].v_samp_factor = r.lumaV;
        for (int c = 1; c < cinfo.num_components; ++c)
            cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
        if (cinfo.num_components == 4) { // YCCK's K, like its Y, at full resolution
            cinfo.comp_info[3].h_samp_factor = r.lumaH;
            cinfo.comp_info[3].v_samp_factor = r.lumaV;
        }
    }
    cinfo.arith_code = r.arithmetic ? TRUE : FALSE;
    if (r.progressive)
        jpeg_simple_progression(&cinfo);
    // Comes after the simple progression so that a caller's script replaces it; libjpeg keeps only
    // the pointer, so r.script must live until compression finishes.
    if (!r.script.empty()) {
        cinfo.scan_info = r.script.data();
        cinfo.num_scans = static_cast<int>(r.script.size());
    }
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(r.width) * components);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        // At the default 61x43, x=30 and y=10 scale to 125 and 59, so the first component is
        // 125+177=302, wrapped to 46. A fourth component ignores y.
        for (int x = 0; x < r.width; ++x)
            for (int c = 0; c < components; ++c)
                row[static_cast<std::size_t>(x) * components + c] =
                    static_cast<JSAMPLE>((x * 255 / r.width * (c + 1) + y * 255 / r.height * (3 - c)) & 255);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // libjpeg allocated the buffer, and destroying cinfo does not release it, hence the copy and
    // free.
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

} // namespace zdtest
