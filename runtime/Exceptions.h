#pragma once
// The exception family. Every error the system raises derives from Exception
// and carries its message text; the default error box shows that text.

#include <exception>
#include <string>

namespace zd {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : m_message(std::move(message)) {}
    const std::string &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

// Stream family: EStreamError and the open, create, read and write errors below it.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};
class EFOpenError : public EStreamError {
public:
    explicit EFOpenError(std::string message, int systemError = 0)
        : EStreamError(std::move(message)), m_systemError(systemError)
    {
    }
    // The system's error number (errno) behind the failure, 0 when there is
    // none, so a caller can give the reason in its own words.
    int systemError() const noexcept { return m_systemError; }

private:
    int m_systemError = 0;
};
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// A text that does not convert to a number.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// The messages of the stream family, shared so that every module words them alike.
inline constexpr const char *kStreamReadError = "Stream read error";
inline constexpr const char *kStreamWriteError = "Stream write error";
inline constexpr const char *kMemoryStreamError = "Out of memory while expanding memory stream";

// "Cannot open file "<path>". <system text>"
std::string CannotOpenFileMessage(const std::string &path, int errnoValue);

// The text an error box shows for error: an Exception's message, a standard
// exception's what(), "Unknown error" for anything else thrown.
std::string ExceptionMessage(std::exception_ptr error);

} // namespace zd
