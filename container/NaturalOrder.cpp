/*
 * Walks two names side by side until a difference decides, taking digit runs that meet as whole
 * numbers.
 */
#include "container/NaturalOrder.h"

#include <cstddef>

namespace zd::container {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool NaturalLess(const std::string &a, const std::string &b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            std::size_t ia = i, jb = j;
            while (ia < a.size() && a[ia] == '0')
                ++ia;
            while (jb < b.size() && b[jb] == '0')
                ++jb;
            std::size_t ea = ia, eb = jb;
            while (ea < a.size() && IsDigit(a[ea]))
                ++ea;
            while (eb < b.size() && IsDigit(b[eb]))
                ++eb;
            // Without leading zeros the longer run is the larger number: 2 precedes 10, one digit
            // against two. Nothing is converted, so long runs cannot overflow.
            if (ea - ia != eb - jb)
                return ea - ia < eb - jb;
            const int c = a.compare(ia, ea - ia, b, jb, eb - jb);
            if (c != 0)
                return c < 0;
            i = ea;
            j = eb;
            continue;
        }
        // Compared unsigned, so bytes from 0x80 up sort after ASCII even where char is signed.
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return j < b.size();
    // Names that differ only in leading zeros still get a fixed order: f_02 precedes f_2 because
    // '0' < '2'.
    return a < b;
}

} // namespace zd::container
