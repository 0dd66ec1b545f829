#include "runtime/Exceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

template <class Thrown>
std::string MessageOfThrown(Thrown thrown)
{
    try {
        throw thrown;
    } catch (...) {
        return zd::ExceptionMessage(std::current_exception());
    }
}

} // namespace

// Whatever a handler throws, the error box has a text for it.
TEST(ExceptionMessage, NamesEveryKindOfError)
{
    EXPECT_EQ(MessageOfThrown(zd::EReadError(zd::kStreamReadError)), "Stream read error");
    EXPECT_EQ(MessageOfThrown(std::runtime_error("plain failure")), "plain failure");
    EXPECT_EQ(MessageOfThrown(42), "Unknown error");
}
