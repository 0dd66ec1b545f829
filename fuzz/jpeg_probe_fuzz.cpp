// Arbitrary bytes to the JPEG header probe, judged against libjpeg's own
// header read: kqc pack turns frames away by the probe's answer, so where the
// two disagree pack either stores a frame the player cannot decode or refuses
// one it can. Checked beyond "no crash, no sanitizer report":
// - the probe accepts only what libjpeg's header read accepts;
// - what libjpeg accepts, within the player's pixel limit, the probe accepts;
// - where libjpeg accepts, the probe reads the same width, height, component
//   count, colour space and coding process.

#include "container/JpegProbe.h"
#include "container/Limits.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

namespace {

struct Header {
    bool accepted = false;
    unsigned width = 0, height = 0;
    int components = 0;
    J_COLOR_SPACE colour = JCS_UNKNOWN;
    bool progressive = false, arithmetic = false;
};

struct Errors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void errorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<Errors *>(cinfo->err)->jump, 1);
}

void ignoreMessage(j_common_ptr, int) {}

// libjpeg's setjmp, in a frame that holds no C++ object with a destructor.
void readWithLibjpeg(const std::uint8_t *data, std::size_t size, Header *header)
{
    jpeg_decompress_struct cinfo{};
    Errors errors{};
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = errorExit;
    errors.pub.emit_message = ignoreMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        header->accepted = false;
        return;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK) {
        header->accepted = true;
        header->width = cinfo.image_width;
        header->height = cinfo.image_height;
        header->components = cinfo.num_components;
        header->colour = cinfo.jpeg_color_space;
        header->progressive = cinfo.progressive_mode != 0;
        header->arithmetic = cinfo.arith_code != 0;
    }
    jpeg_destroy_decompress(&cinfo);
}

J_COLOR_SPACE libjpegColour(zd::container::JpegColour colour)
{
    using zd::container::JpegColour;
    switch (colour) {
    case JpegColour::Grey:
        return JCS_GRAYSCALE;
    case JpegColour::YCbCr:
        return JCS_YCbCr;
    case JpegColour::Rgb:
        return JCS_RGB;
    case JpegColour::Cmyk:
        return JCS_CMYK;
    case JpegColour::Ycck:
        return JCS_YCCK;
    case JpegColour::Unknown:
        break;
    }
    return JCS_UNKNOWN;
}

[[noreturn]] void disagree(const char *what)
{
    std::fprintf(stderr, "probe and libjpeg disagree: %s\n", what);
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace zd::container;
    const JpegHeaderInfo info = ProbeJpeg(data, size);
    const bool probeAccepts = UndecodableReason(data, size).empty();
    Header header;
    readWithLibjpeg(data, size, &header);

    if (probeAccepts && !header.accepted)
        disagree("the probe accepts what libjpeg refuses");
    if (!header.accepted)
        return 0;
    const bool withinLimit = std::uint64_t{header.width} * header.height <= kMaxFramePixels;
    if (withinLimit && !probeAccepts)
        disagree("the probe refuses what libjpeg accepts");
    if (unsigned(info.width) != header.width || unsigned(info.height) != header.height)
        disagree("picture size");
    if (info.components != header.components)
        disagree("component count");
    if (libjpegColour(info.colour) != header.colour)
        disagree("colour space");
    if ((info.coding == JpegCoding::Progressive) != header.progressive || info.arithmetic != header.arithmetic)
        disagree("coding process");
    return 0;
}
