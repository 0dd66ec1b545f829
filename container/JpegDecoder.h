#pragma once
// One reusable libjpeg decompressor. decode() takes a whole JPEG stream from
// memory and decodes it at full size with libjpeg's default settings: colour
// becomes Rgb24, greyscale Grey8, and CMYK or YCCK (Adobe) frames Rgb24 exactly
// as djpeg writes them to a PPM (each ink scaled by K). libjpeg errors throw
// EJPEG "JPEG error #<code>" with libjpeg's message code (53: the data does not
// start with FF D8); warnings are ignored, and data that stops early decodes
// with libjpeg's filler. On failure the target bitmap keeps its previous
// picture. Frames beyond the limits of container/Limits.h fail with
// EJpegRefused, which says in the system's own words which limit: more pixels
// than kMaxFramePixels (before their picture is allocated); more scans than
// kMaxProgressiveScans, or scans that would cost a component more than
// kMaxDecodePasses full passes over its blocks (before the decoder's buffers
// are). Rows of the decoded picture start on 4-byte boundaries (stride may
// exceed width * bytes per pixel).
//
// Display pictures may be decoded smaller with libjpeg's DCT scaling
// (DecodeOptions::scaleDenom), which costs a fraction of a full decode; exact
// pixels always come from the default, full-size decode. A decode running on a
// worker thread can be cancelled through DecodeOptions::cancel: it then stops at
// its next check (at least once per band of rows and once per scan) with
// EDecodeCancelled, and the decoder is ready for the next frame.

#include "container/Bitmap.h"
#include "runtime/Exceptions.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zd::container {

// "JPEG error #<code>", the system's own text. detail() holds libjpeg's own
// wording of the same error ("Corrupt JPEG data: ..."), for tools that explain
// more than the player's error box does; it may be empty.
class EJPEG : public zd::Exception {
public:
    explicit EJPEG(int code, std::string detail = {});
    int code() const { return m_code; }
    const std::string &detail() const { return m_detail; }

protected:
    struct OwnWords {};
    EJPEG(OwnWords, int code, std::string message);

private:
    int m_code;
    std::string m_detail;
};

// A picture the decoder refuses by its own limits, though libjpeg would try
// it. The message says which limit in the system's words ("JPEG picture too
// large: 65500x65500 pixels, ...", "JPEG picture refused: more than 500
// scans", "JPEG picture refused: its scans would cost more than 16 full
// decoding passes"); code() is libjpeg's "image too big", 41, for callers that
// sort failures by code, and detail() is empty.
class EJpegRefused : public EJPEG {
public:
    explicit EJpegRefused(std::string message);
};

// A decode stopped through DecodeOptions::cancel.
class EDecodeCancelled : public zd::Exception {
public:
    EDecodeCancelled();
};

// libjpeg's text for a message code, with its parameters left unfilled.
std::string JpegMessageText(int code);

// Work and memory that several decodes share: a caller that tries frame after
// frame (a thumbnailer) stops within one bound whatever the frames hold. Work
// is counted as the scan budget of Limits.h counts it (each scan charges every
// block of its components its band's coefficients plus kScanBlockOverhead); a
// scan that would take more than is left fails the decode with EJpegRefused
// before any of its data is decoded. A frame that needs more than maxMemory
// fails with libjpeg's own error.
struct DecodeBudget {
    std::uint64_t work = 0;   // left for all decodes that share this budget
    long maxMemory = 0;       // libjpeg's whole-image buffers, per decode (0: kMaxDecoderMemory)
    bool exhausted = false;   // set when a decode failed for want of work
};

struct DecodeOptions {
    // Output size as 1/scaleDenom of the full picture in each direction
    // (rounded up, as libjpeg does): 1, 2, 4 or 8.
    int scaleDenom = 1;
    // Or, when both are set, the scale is chosen from the picture's own size
    // for an area of coverWidth x coverHeight: a picture at least twice the area
    // in both directions is decoded at the smallest of 1/2, 1/4 and 1/8 that
    // still covers the area; any other at full size.
    int coverWidth = 0;
    int coverHeight = 0;
    // Colour pictures as Xrgb32 words rather than RGB bytes (grey ones stay
    // grey): the form a window paints, made by the decoder's own colour
    // conversion instead of a pass of its own afterwards.
    bool words32 = false;
    // Polled during the decode; when it reads true the decode fails with
    // EDecodeCancelled.
    const std::atomic<bool> *cancel = nullptr;
    // Charged by this decode when set (see DecodeBudget).
    DecodeBudget *budget = nullptr;
};

// A warning libjpeg reported while decoding (corrupt data, premature end).
struct JpegWarning {
    int code = 0;
    std::string text; // libjpeg's own words, parameters filled in
};

class JpegDecoder {
public:
    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder &) = delete;
    JpegDecoder &operator=(const JpegDecoder &) = delete;

    void decode(const std::uint8_t *data, std::size_t size, Bitmap &target, const DecodeOptions &options = {});

    // The warnings of the last decode, in the order libjpeg gave them; the
    // first kMaxWarnings are kept, warningCount() counts them all.
    static constexpr std::size_t kMaxWarnings = 8;
    const std::vector<JpegWarning> &warnings() const;
    std::size_t warningCount() const;

    // The full size of the last picture decoded, and the denominator it was
    // decoded at (1 for full size).
    int lastImageWidth() const;
    int lastImageHeight() const;
    int lastScaleDenom() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace zd::container
