#pragma once
// Seekable byte streams with 64-bit size and position.
//
// read() and write() report how many bytes they moved; readBuffer() and
// writeBuffer() move exactly the count asked for or throw EReadError
// "Stream read error" / EWriteError "Stream write error". The caller owns every
// stream it hands to another part.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zd {

enum class SeekOrigin { Begin, Current, End };

// What tells one state of a file from another: the file (device and inode) and
// its contents as last written (size, modification time in nanoseconds). Two
// equal identities name the same bytes, unless the file was rewritten within
// one tick of the file system's clock to the same size.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;

    bool operator==(const FileIdentity &) const = default;
};

class Stream {
public:
    virtual ~Stream() = default;
    Stream() = default;
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    virtual std::int64_t read(void *buffer, std::int64_t count) = 0;
    virtual std::int64_t write(const void *buffer, std::int64_t count) = 0;
    virtual std::int64_t seek(std::int64_t offset, SeekOrigin origin) = 0;
    // Throws EStreamError when the size cannot be set.
    virtual void setSize(std::int64_t newSize) = 0;

    std::int64_t position() { return seek(0, SeekOrigin::Current); }
    void setPosition(std::int64_t pos) { seek(pos, SeekOrigin::Begin); }
    virtual std::int64_t size();

    void readBuffer(void *buffer, std::int64_t count);
    void writeBuffer(const void *buffer, std::int64_t count);
};

// A file opened read-only. With exclusive (the default) the file is held with an
// advisory exclusive lock (flock) for the stream's whole life, so another
// program's exclusive opener is refused, and this open fails with EBUSY ("Device
// or resource busy") while another program holds the lock. Exclusive streams of
// this process share the lock whatever path reaches the file (the same path
// again, a hard or symbolic link: the same device and inode): the process does
// not keep itself out, and the lock is let go when the last of them closes.
// Thread-safe. Failures throw EFOpenError "Cannot open file "<path>". <system
// text>". A folder is refused as well. A FIFO or device is opened without
// waiting for it, and a read from it returns only what is there at once.
class FileStream final : public Stream {
public:
    explicit FileStream(const std::string &path, bool exclusive = true);
    ~FileStream() override;

    std::int64_t read(void *buffer, std::int64_t count) override;
    std::int64_t write(const void *buffer, std::int64_t count) override; // always 0: read-only
    std::int64_t seek(std::int64_t offset, SeekOrigin origin) override;
    void setSize(std::int64_t newSize) override; // throws: read-only
    std::int64_t size() override;

    // The file as it is now. Throws EStreamError when the system cannot say.
    FileIdentity identity();
    // The first byte at or after `from` that a sparse file stores: everything
    // before it up to `from` is a hole, read as zeros. The file's size when only
    // a hole follows; `from` itself where the file system cannot tell. Moves the
    // position.
    std::int64_t dataFrom(std::int64_t from);

private:
    int m_fd = -1;
    bool m_sharesLock = false; // counted in the process's table of held files
    std::uint64_t m_device = 0;
    std::uint64_t m_inode = 0;
};

// A growable block of memory. Growing beyond what can be allocated throws
// EStreamError "Out of memory while expanding memory stream". Positions beyond
// the end are allowed; a write there fills the gap with zeros.
class MemoryStream final : public Stream {
public:
    MemoryStream() = default;
    ~MemoryStream() override;

    std::int64_t read(void *buffer, std::int64_t count) override;
    std::int64_t write(const void *buffer, std::int64_t count) override;
    std::int64_t seek(std::int64_t offset, SeekOrigin origin) override;
    void setSize(std::int64_t newSize) override;
    std::int64_t size() override { return m_size; }

    void clear(); // size and position 0; keeps the allocation for reuse
    const std::uint8_t *data() const { return m_data; }
    std::uint8_t *data() { return m_data; }

private:
    void reserve(std::int64_t capacity);

    std::uint8_t *m_data = nullptr;
    std::int64_t m_size = 0;
    std::int64_t m_capacity = 0;
    std::int64_t m_position = 0;
};

// A stream over a byte string (which may hold zero bytes). Writes overwrite and
// extend the string; setSize truncates or zero-extends it.
class StringStream final : public Stream {
public:
    explicit StringStream(std::string data = {}) : m_data(std::move(data)) {}

    std::int64_t read(void *buffer, std::int64_t count) override;
    std::int64_t write(const void *buffer, std::int64_t count) override;
    std::int64_t seek(std::int64_t offset, SeekOrigin origin) override;
    void setSize(std::int64_t newSize) override;
    std::int64_t size() override { return static_cast<std::int64_t>(m_data.size()); }

    const std::string &dataString() const { return m_data; }

private:
    std::string m_data;
    std::int64_t m_position = 0;
};

} // namespace zd
