#include "Exceptions.h"

#include <cstring>

namespace zd {

std::string CannotOpenFileMessage(const std::string &path, int errnoValue)
{
    return "Cannot open file \"" + path + "\". " + std::strerror(errnoValue);
}

} // namespace zd
