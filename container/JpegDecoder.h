#pragma once
// One reusable libjpeg decompressor. decode() takes a whole JPEG stream from
// memory and decodes it at full size with libjpeg's default settings: colour
// becomes Rgb24, greyscale Grey8. libjpeg errors throw EJPEG "JPEG error #<code>"
// with libjpeg's message code (53: the data does not start with FF D8);
// warnings are ignored, and data that stops early decodes with libjpeg's filler.
// On failure the target bitmap keeps its previous picture. Frames beyond the
// limits of container/Limits.h (more pixels than kMaxFramePixels, more scans
// than kMaxProgressiveScans) fail with libjpeg's "image too big" code, 41,
// before their picture is allocated. Rows of the decoded picture start on
// 4-byte boundaries (stride may exceed width * bytes per pixel).

#include "container/Bitmap.h"
#include "runtime/Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vread {

class EJPEG : public zd::Exception {
public:
    explicit EJPEG(int code);
    int code() const { return m_code; }

private:
    int m_code;
};

class JpegDecoder {
public:
    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder &) = delete;
    JpegDecoder &operator=(const JpegDecoder &) = delete;

    void decode(const std::uint8_t *data, std::size_t size, Bitmap &target);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace vread
