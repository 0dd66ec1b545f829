#include "container/JpegDecoder.h"

#include "container/Limits.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <utility>

#include <jerror.h>
#include <jpeglib.h>

namespace vread {

EJPEG::EJPEG(int code, std::string detail)
    : zd::Exception("JPEG error #" + std::to_string(code)), m_code(code), m_detail(std::move(detail))
{
}

EDecodeCancelled::EDecodeCancelled() : zd::Exception("Decode cancelled") {}

std::string JpegMessageText(int code)
{
    jpeg_error_mgr errors{};
    jpeg_std_error(&errors);
    if (code < 0 || code > errors.last_jpeg_message || !errors.jpeg_message_table[code])
        return {};
    return errors.jpeg_message_table[code];
}

namespace {

// Fixed-size records only: the error manager lives inside the setjmp frame's
// reach, where no C++ object with a destructor may be created.
struct MessageRecord {
    int code;
    char text[JMSG_LENGTH_MAX];
};

struct DecoderErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    const std::atomic<bool> *cancel;
    bool cancelled;
    char errorText[JMSG_LENGTH_MAX];
    MessageRecord warnings[JpegDecoder::kMaxWarnings];
    std::size_t warningCount;
};

DecoderErrors *errorsOf(j_common_ptr cinfo)
{
    return reinterpret_cast<DecoderErrors *>(cinfo->err);
}

void decoderErrorExit(j_common_ptr cinfo)
{
    DecoderErrors *e = errorsOf(cinfo);
    e->pub.format_message(cinfo, e->errorText);
    std::longjmp(e->jump, 1);
}

// Warnings (a frame cut short, a bogus progression) are no errors for the
// player; they are kept for tools that report damage, and libjpeg never writes
// to stderr on its own. Trace messages (level > 0) are not warnings.
void decoderEmitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    DecoderErrors *e = errorsOf(cinfo);
    if (e->warningCount < JpegDecoder::kMaxWarnings) {
        MessageRecord &record = e->warnings[e->warningCount];
        record.code = e->pub.msg_code;
        e->pub.format_message(cinfo, record.text);
    }
    ++e->warningCount;
    ++e->pub.num_warnings;
}
void decoderIgnoreOutput(j_common_ptr) {}

void checkCancelled(j_common_ptr cinfo)
{
    DecoderErrors *e = errorsOf(cinfo);
    if (e->cancel && e->cancel->load(std::memory_order_relaxed)) {
        e->cancelled = true;
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY); // the code is ignored: cancelled wins
    }
}

// libjpeg calls this while it reads the data; a progressive stream with an
// absurd number of scans is cut off here instead of being decoded scan by scan.
void decoderCheckProgress(j_common_ptr cinfo)
{
    checkCancelled(cinfo);
    const auto *dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (dinfo->input_scan_number > kMaxProgressiveScans)
        ERREXIT1(cinfo, JERR_IMAGE_TOO_BIG, kMaxProgressiveScans);
}

struct DecoderState {
    jpeg_decompress_struct cinfo{};
    DecoderErrors errors{};
    jpeg_progress_mgr progress{};
    bool created = false;
    // Decoding lands here and is swapped into the caller's bitmap only when the
    // whole picture succeeded, so a failure leaves the caller's picture alone and
    // the two pixel buffers are reused turn about.
    Bitmap scratch;
    int imageWidth = 0;
    int imageHeight = 0;
    int scaleDenom = 1;

    DecoderState()
    {
        cinfo.err = jpeg_std_error(&errors.pub);
        errors.pub.error_exit = decoderErrorExit;
        errors.pub.emit_message = decoderEmitMessage;
        errors.pub.output_message = decoderIgnoreOutput;
        progress.progress_monitor = decoderCheckProgress;
    }
};

// Sizes the scratch picture for the frame about to be decoded. noexcept because
// it runs between libjpeg calls inside the setjmp frame: an exception must not
// leave that frame with the decompressor mid-image.
std::uint8_t *prepareScratch(Bitmap &scratch, JDIMENSION width, JDIMENSION height, int components) noexcept
{
    // Rows start on 4-byte boundaries, as image classes that wrap the pixels expect.
    const std::size_t stride = (static_cast<std::size_t>(width) * components + 3) & ~std::size_t{3};
    try {
        scratch.pixels.resize(stride * height);
    } catch (...) {
        return nullptr;
    }
    scratch.width = static_cast<int>(width);
    scratch.height = static_cast<int>(height);
    scratch.stride = static_cast<int>(stride);
    scratch.format = components == 1 ? PixelFormat::Grey8 : PixelFormat::Rgb24;
    return scratch.pixels.data();
}

// Every libjpeg call of the decoder, and its only setjmp, live in this one
// function. Its frame holds no C++ object with a destructor, so libjpeg's
// longjmp skips nothing; the caller turns the returned message code (0 for
// success) into an exception once control is back in ordinary code.
// The denominator for an area of coverW x coverH: the largest of 2, 4 and 8
// for which the picture is at least that many times the area in both
// directions, so that the reduced output still covers it.
int CoverScale(JDIMENSION width, JDIMENSION height, int coverW, int coverH)
{
    if (coverW <= 0 || coverH <= 0)
        return 1;
    int best = 1;
    for (int d = 2; d <= 8; d *= 2) {
        if (std::uint64_t{width} < std::uint64_t(d) * unsigned(coverW) ||
            std::uint64_t{height} < std::uint64_t(d) * unsigned(coverH))
            break;
        best = d;
    }
    return best;
}

int decompressFrame(DecoderState *d, const std::uint8_t *data, std::size_t size, const DecodeOptions &options)
{
    j_decompress_ptr cinfo = &d->cinfo;
    if (setjmp(d->errors.jump)) {
        // A failure may leave the decompressor mid-image; abort returns it to
        // its idle state so the next frame starts clean.
        if (d->created)
            jpeg_abort_decompress(cinfo);
        return d->errors.pub.msg_code != 0 ? d->errors.pub.msg_code : JERR_OUT_OF_MEMORY;
    }
    if (!d->created) {
        jpeg_create_decompress(cinfo);
        d->created = true;
        cinfo->progress = &d->progress;
        cinfo->mem->max_memory_to_use = kMaxDecoderMemory;
    }
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(cinfo, TRUE);
    // Refuse an oversized picture from its header alone, before libjpeg or we
    // allocate anything in proportion to it.
    if (static_cast<std::uint64_t>(cinfo->image_width) * cinfo->image_height > kMaxFramePixels)
        ERREXIT1(cinfo, JERR_IMAGE_TOO_BIG, static_cast<unsigned>(std::min<std::uint64_t>(kMaxFramePixels, ~0u)));
    cinfo->out_color_space = cinfo->jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
    int scaleDenom = options.scaleDenom == 2 || options.scaleDenom == 4 || options.scaleDenom == 8
                         ? options.scaleDenom
                         : 1;
    if (options.coverWidth > 0 && options.coverHeight > 0)
        scaleDenom = CoverScale(cinfo->image_width, cinfo->image_height, options.coverWidth, options.coverHeight);
    d->imageWidth = static_cast<int>(cinfo->image_width);
    d->imageHeight = static_cast<int>(cinfo->image_height);
    d->scaleDenom = scaleDenom;
    if (scaleDenom > 1) {
        cinfo->scale_num = 1;
        cinfo->scale_denom = static_cast<unsigned>(scaleDenom);
    }
    jpeg_start_decompress(cinfo);
    std::uint8_t *pixels = prepareScratch(d->scratch, cinfo->output_width, cinfo->output_height,
                                          cinfo->output_components);
    if (!pixels)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    const std::size_t stride = static_cast<std::size_t>(d->scratch.stride);
    constexpr JDIMENSION kRowsPerCall = 16;
    JSAMPROW rows[kRowsPerCall];
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION first = cinfo->output_scanline;
        const JDIMENSION count = std::min(kRowsPerCall, cinfo->output_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = pixels + (first + i) * stride;
        jpeg_read_scanlines(cinfo, rows, count);
        checkCancelled(reinterpret_cast<j_common_ptr>(cinfo));
    }
    jpeg_finish_decompress(cinfo);
    return 0;
}

} // namespace

struct JpegDecoder::Impl : DecoderState {
    std::vector<JpegWarning> warnings;
};

JpegDecoder::JpegDecoder() : m_impl(std::make_unique<Impl>()) {}

JpegDecoder::~JpegDecoder()
{
    if (m_impl->created)
        jpeg_destroy_decompress(&m_impl->cinfo);
}

void JpegDecoder::decode(const std::uint8_t *data, std::size_t size, Bitmap &target, const DecodeOptions &options)
{
    DecoderErrors &errors = m_impl->errors;
    errors.cancel = options.cancel;
    errors.cancelled = false;
    errors.errorText[0] = '\0';
    errors.warningCount = 0;
    m_impl->warnings.clear();
    const int code = decompressFrame(m_impl.get(), data, size, options);
    errors.cancel = nullptr;
    for (std::size_t i = 0; i < std::min(errors.warningCount, kMaxWarnings); ++i)
        m_impl->warnings.push_back({errors.warnings[i].code, errors.warnings[i].text});
    if (errors.cancelled)
        throw EDecodeCancelled();
    if (code != 0)
        throw EJPEG(code, errors.errorText);
    std::swap(target, m_impl->scratch);
}

const std::vector<JpegWarning> &JpegDecoder::warnings() const
{
    return m_impl->warnings;
}

std::size_t JpegDecoder::warningCount() const
{
    return m_impl->errors.warningCount;
}

int JpegDecoder::lastImageWidth() const
{
    return m_impl->imageWidth;
}

int JpegDecoder::lastImageHeight() const
{
    return m_impl->imageHeight;
}

int JpegDecoder::lastScaleDenom() const
{
    return m_impl->scaleDenom;
}

} // namespace vread
