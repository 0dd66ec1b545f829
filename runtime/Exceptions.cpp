/*
 * Words a failed open for display, and turns a caught exception into text by rethrowing it.
 */
#include "Exceptions.h"

#include <cstring>

namespace zd {

std::string CannotOpenFileMessage(const std::string &path, int errnoValue)
{
    return "Cannot open file \"" + path + "\". " + std::strerror(errnoValue);
}

std::string ExceptionMessage(std::exception_ptr error)
{
    try {
        // A null error must not get here: rethrowing one is undefined.
        std::rethrow_exception(error);
    } catch (const Exception &e) {
        return e.message();
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

} // namespace zd
