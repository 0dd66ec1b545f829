#include "container/JpegDecoder.h"

#include "container/JpegMarkers.h"
#include "container/Limits.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include <jerror.h>
#include <jpeglib.h>

namespace zd::container {

EJPEG::EJPEG(int code, std::string detail)
    : zd::Exception("JPEG error #" + std::to_string(code)), m_code(code), m_detail(std::move(detail))
{
}

EJPEG::EJPEG(OwnWords, int code, std::string message) : zd::Exception(std::move(message)), m_code(code) {}

EJpegRefused::EJpegRefused(std::string message) : EJPEG(OwnWords{}, JERR_IMAGE_TOO_BIG, std::move(message)) {}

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

// Which of the decoder's own limits refused a frame. The refusal travels
// through libjpeg's error exit like any error, and the message is made from
// it once control is back in ordinary code.
enum class Refusal : int { None, Pixels, Scans, Work, SharedWork };

struct DecoderErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    const std::atomic<bool> *cancel;
    bool cancelled;
    Refusal refusal;
    unsigned refusedWidth;
    unsigned refusedHeight;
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

[[noreturn]] void refuse(j_common_ptr cinfo, Refusal why)
{
    errorsOf(cinfo)->refusal = why;
    ERREXIT(cinfo, JERR_IMAGE_TOO_BIG);
    std::abort(); // ERREXIT does not return
}

std::string refusalMessage(const DecoderErrors &errors)
{
    switch (errors.refusal) {
    case Refusal::Pixels:
        return "JPEG picture too large: " + std::to_string(errors.refusedWidth) + "x" +
               std::to_string(errors.refusedHeight) + " pixels, more than the " + std::to_string(kMaxFramePixels) +
               " the player decodes";
    case Refusal::Scans:
        return "JPEG picture refused: more than " + std::to_string(kMaxProgressiveScans) + " scans";
    case Refusal::Work:
        return "JPEG picture refused: its scans would cost more than " + std::to_string(kMaxDecodePasses) +
               " full decoding passes";
    case Refusal::SharedWork:
        return "JPEG decoding stopped: the work allowed for these frames together is spent";
    case Refusal::None:
        break;
    }
    return {};
}

void checkCancelled(j_common_ptr cinfo)
{
    DecoderErrors *e = errorsOf(cinfo);
    if (e->cancel && e->cancel->load(std::memory_order_relaxed)) {
        e->cancelled = true;
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY); // the code is ignored: cancelled wins
    }
}

// The work budget of one frame, kept beside libjpeg's progress record so that
// the monitor reaches it from the decompressor alone. Each component has its
// own: a stream that repeats a scan of one component must not live on the
// allowance of the others.
struct DecoderProgress {
    jpeg_progress_mgr pub;
    int countedScans;                   // input scans whose work is in spent
    std::uint64_t spent[MAX_COMPONENTS]; // coefficient visits, per component
    DecodeBudget *shared;                // the caller's budget across decodes, or null
};

std::uint64_t blocksOf(const jpeg_component_info &component)
{
    return static_cast<std::uint64_t>(component.width_in_blocks) * component.height_in_blocks;
}

// What one scan costs a component: for every one of its blocks, the visit and
// each coefficient of the scan's band.
std::uint64_t scanCost(const jpeg_component_info &component, int ss, int se)
{
    return blocksOf(component) * static_cast<std::uint64_t>(std::max(0, se - ss + 1) + kScanBlockOverhead);
}

// The most a component may be charged: kMaxDecodePasses full passes.
std::uint64_t componentBudget(const jpeg_component_info &component)
{
    return blocksOf(component) * (DCTSIZE2 + kScanBlockOverhead) * kMaxDecodePasses;
}

// Walks the markers of the whole stream before anything in proportion to the
// picture is allocated, and charges each scan header it finds as the monitor
// below will: a stream whose scans already declare more work than the budget,
// or more scans than the limit, is refused at no cost. Damage is walked past
// (JpegMarkers.h) so that it hides no scan; the monitor stays the judge of
// what libjpeg really reads.
Refusal declaredScansTooCostly(j_decompress_ptr cinfo, const std::uint8_t *data, std::size_t size) noexcept
{
    std::uint64_t spent[MAX_COMPONENTS] = {};
    JpegMarkerWalker walker;
    while (!walker.done()) {
        const JpegStep step = walker.next(data, size);
        if (step == JpegStep::NeedMore)
            break;
        if (step != JpegStep::Segment || walker.marker() != kJpegSos)
            continue;
        if (walker.scans() > kMaxProgressiveScans)
            return Refusal::Scans;
        const std::uint8_t *header = data + walker.bodyOffset();
        const std::size_t available = walker.bodySize();
        const std::size_t count = available > 0 ? header[0] : 0;
        if (available < 1 + 2 * count + 3)
            break;
        const int ss = header[1 + 2 * count];
        const int se = header[2 + 2 * count];
        for (std::size_t k = 0; k < count; ++k) {
            for (int c = 0; c < cinfo->num_components; ++c) {
                const jpeg_component_info &component = cinfo->comp_info[c];
                if (component.component_id != header[1 + 2 * k])
                    continue;
                spent[c] += scanCost(component, ss, se);
                if (spent[c] > componentBudget(component))
                    return Refusal::Work;
                break;
            }
        }
    }
    return Refusal::None;
}

// libjpeg calls this before every row of input it decodes, so it sees each scan
// once its header is read and before any of its data is. Each component of the
// scan is charged its scanCost; a component past its budget ends the frame, so
// a stream that would make the decoder redo its work scan after scan is cut off
// after no more than the budget's worth of it.
void decoderCheckProgress(j_common_ptr cinfo)
{
    checkCancelled(cinfo);
    const auto dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (dinfo->input_scan_number > kMaxProgressiveScans)
        refuse(cinfo, Refusal::Scans);
    auto *progress = reinterpret_cast<DecoderProgress *>(dinfo->progress);
    if (dinfo->input_scan_number <= progress->countedScans || dinfo->comps_in_scan <= 0)
        return;
    progress->countedScans = dinfo->input_scan_number;
    for (int i = 0; i < dinfo->comps_in_scan; ++i) {
        const jpeg_component_info &component = *dinfo->cur_comp_info[i];
        std::uint64_t &spent = progress->spent[component.component_index];
        spent += scanCost(component, dinfo->Ss, dinfo->Se);
        if (spent > componentBudget(component))
            refuse(cinfo, Refusal::Work);
        if (DecodeBudget *shared = progress->shared) {
            const std::uint64_t cost = scanCost(component, dinfo->Ss, dinfo->Se);
            if (cost > shared->work) {
                shared->exhausted = true;
                refuse(cinfo, Refusal::SharedWork);
            }
            shared->work -= cost;
        }
    }
}

struct DecoderState {
    jpeg_decompress_struct cinfo{};
    DecoderErrors errors{};
    DecoderProgress progress{};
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
        progress.pub.progress_monitor = decoderCheckProgress;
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
    scratch.format = components == 1 ? PixelFormat::Grey8 : components == 4 ? PixelFormat::Xrgb32 : PixelFormat::Rgb24;
    return scratch.pixels.data();
}

// CMYK (and YCCK, which libjpeg turns into CMYK) as djpeg writes it to a PPM:
// each of C, M and Y scaled by K, rounded to nearest. Adobe's files store the
// inks inverted, so this reads them as the picture's red, green and blue. It is
// no colour management, but it is the pixels kqc promises: djpeg's.
void inksToRgb(const JSAMPLE *inks, std::uint8_t *rgb, JDIMENSION width) noexcept
{
    for (JDIMENSION x = 0; x < width; ++x, inks += 4, rgb += 3) {
        const unsigned k = inks[3];
        for (int c = 0; c < 3; ++c)
            rgb[c] = static_cast<std::uint8_t>((inks[c] * k * 2 + 255) / 510);
    }
}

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

// Every libjpeg call of the decoder, and its only setjmp, live in this one
// function. Its frame holds no C++ object with a destructor, so libjpeg's
// longjmp skips nothing; the caller turns the returned message code (0 for
// success) into an exception once control is back in ordinary code.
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
        cinfo->progress = &d->progress.pub;
    }
    d->progress.shared = options.budget;
    cinfo->mem->max_memory_to_use = options.budget && options.budget->maxMemory > 0
                                        ? std::min(options.budget->maxMemory, kMaxDecoderMemory)
                                        : kMaxDecoderMemory;
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(cinfo, TRUE);
    // Refuse an oversized picture from its header alone, before libjpeg or we
    // allocate anything in proportion to it.
    if (static_cast<std::uint64_t>(cinfo->image_width) * cinfo->image_height > kMaxFramePixels) {
        d->errors.refusedWidth = cinfo->image_width;
        d->errors.refusedHeight = cinfo->image_height;
        refuse(reinterpret_cast<j_common_ptr>(cinfo), Refusal::Pixels);
    }
    if (const Refusal why = declaredScansTooCostly(cinfo, data, size); why != Refusal::None)
        refuse(reinterpret_cast<j_common_ptr>(cinfo), why);
    d->progress.countedScans = 0;
    std::fill(std::begin(d->progress.spent), std::end(d->progress.spent), 0);
    const bool inks = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    // 32-bit words 0xffRRGGBB lie in memory as B, G, R, 255 on a little-endian
    // machine and A, R, G, B on a big-endian one; libjpeg fills the alpha
    // byte with 255.
    constexpr J_COLOR_SPACE kWords = std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    cinfo->out_color_space = cinfo->jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE
                             : inks                                  ? JCS_CMYK
                             : options.words32                       ? kWords
                                                                     : JCS_RGB;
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
                                          inks ? 3 : cinfo->output_components);
    if (!pixels)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    const std::size_t stride = static_cast<std::size_t>(d->scratch.stride);
    constexpr JDIMENSION kRowsPerCall = 16;
    // Ink rows land in a band from libjpeg's own pool (released with the image)
    // and become RGB row by row, so the working set stays one band.
    JSAMPARRAY inkRows = inks ? (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                            cinfo->output_width * 4, kRowsPerCall)
                              : nullptr;
    JSAMPROW rows[kRowsPerCall];
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION first = cinfo->output_scanline;
        const JDIMENSION count = std::min(kRowsPerCall, cinfo->output_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = inks ? inkRows[i] : pixels + (first + i) * stride;
        const JDIMENSION read = jpeg_read_scanlines(cinfo, rows, count);
        if (inks) {
            for (JDIMENSION i = 0; i < read; ++i)
                inksToRgb(inkRows[i], pixels + (first + i) * stride, cinfo->output_width);
        }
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
    errors.refusal = Refusal::None;
    errors.warningCount = 0;
    m_impl->warnings.clear();
    const int code = decompressFrame(m_impl.get(), data, size, options);
    errors.cancel = nullptr;
    for (std::size_t i = 0; i < std::min(errors.warningCount, kMaxWarnings); ++i)
        m_impl->warnings.push_back({errors.warnings[i].code, errors.warnings[i].text});
    if (errors.cancelled)
        throw EDecodeCancelled();
    if (code != 0 && errors.refusal != Refusal::None)
        throw EJpegRefused(refusalMessage(errors));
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

} // namespace zd::container
