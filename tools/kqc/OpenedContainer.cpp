#include "OpenedContainer.h"

#include "CommandLine.h"

#include "container/Limits.h"
#include "runtime/Exceptions.h"

#include <algorithm>

namespace kqc {

namespace {

// The entries a 16-bit frame number can reach.
constexpr std::int64_t kReachableEntries = 65536;

zd::FileStream openUnlocked(const std::string &path)
{
    try {
        // The player holds its exclusive lock while it plays; looking at the
        // file must neither wait for that lock nor take it from the player.
        return zd::FileStream(path, false);
    } catch (const zd::Exception &e) {
        // The stream's own text already names the file and the reason:
        // missing, a folder, no permission.
        throw RefusedInput(e.what());
    }
}

} // namespace

OpenedContainer::OpenedContainer(const std::string &path)
    : m_path(path), m_file(openUnlocked(path))
{
    m_fileSize = m_file.size();
    if (m_file.read(m_header.raw.data(), vread::kHeaderSize) != vread::kHeaderSize)
        throw RefusedInput(path + ": not a container (" + std::to_string(m_fileSize) + " bytes, shorter than the " +
                           std::to_string(vread::kHeaderSize) + "-byte header)");
    if (!m_header.signatureOk())
        throw RefusedInput(path + ": not a container (it does not start with \"KQCAM\")");
    const std::int32_t count = m_header.frameCount();
    if (count < 0)
        throw RefusedInput(path + ": not a container (its frame count " + std::to_string(count) + " is negative)");
    if (std::int64_t{count} * vread::kIndexEntrySize > vread::kMaxIndexBytes)
        throw RefusedInput(path + ": its frame count " + std::to_string(count) + " is too large to index");

    const std::int64_t wanted = std::min<std::int64_t>(count, kReachableEntries) * vread::kIndexEntrySize;
    const std::int64_t indexOffset = m_header.indexOffset();
    const std::int64_t held = std::min(wanted, std::max<std::int64_t>(0, m_fileSize - indexOffset));
    if (held > 0) {
        // Padded to whole entries, so a cut-off last entry reads with zeros.
        m_index.assign(static_cast<std::size_t>((held + vread::kIndexEntrySize - 1) / vread::kIndexEntrySize *
                                                vread::kIndexEntrySize),
                       0);
        m_file.setPosition(indexOffset);
        m_file.read(m_index.data(), held);
    }
}

std::uint16_t OpenedContainer::playableFrames() const
{
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(m_header.frameCount()) & 0xFFFF);
}

vread::IndexEntry OpenedContainer::entry(std::uint32_t i) const
{
    const std::size_t at = std::size_t{i} * vread::kIndexEntrySize;
    if (i >= static_cast<std::uint32_t>(m_header.frameCount()) || at >= m_index.size())
        return {};
    return vread::ParseIndexEntry(m_index.data() + at);
}

void OpenedContainer::readFrame(std::uint32_t i, std::vector<std::uint8_t> &out, std::uint32_t limit)
{
    const vread::IndexEntry e = entry(i);
    out.clear();
    if (e.frameSize == 0)
        return;
    const std::int64_t position = e.filePosition();
    if (position > m_fileSize || std::int64_t{e.frameSize} > m_fileSize - position)
        throw zd::EReadError(zd::kStreamReadError);
    out.resize(std::min(e.frameSize, limit));
    m_file.setPosition(position);
    m_file.readBuffer(out.data(), static_cast<std::int64_t>(out.size()));
}

void OpenedContainer::decodeFrame(std::uint32_t i, vread::Bitmap &bitmap, const vread::DecodeOptions &options)
{
    if (entry(i).frameSize == 0) {
        // The whole file, as the reader takes a size of 0, begins with the
        // header; the header alone gets the decoder's same answer.
        m_decoder.decode(m_header.raw.data(), m_header.raw.size(), bitmap, options);
        return;
    }
    readFrame(i, m_frame);
    m_decoder.decode(m_frame.data(), m_frame.size(), bitmap, options);
}

std::string DescribeError(const std::exception &e)
{
    if (const auto *jpeg = dynamic_cast<const vread::EJPEG *>(&e); jpeg && !jpeg->detail().empty())
        return std::string(jpeg->what()) + " (" + jpeg->detail() + ")";
    if (dynamic_cast<const std::bad_alloc *>(&e))
        return "Out of memory";
    return e.what();
}

} // namespace kqc
