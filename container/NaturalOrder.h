#pragma once
// Names in the order people expect of numbered files, as "ls -v" sorts them:
// cam_2 before cam_10. Packing a folder and walking a folder of recordings use
// the same order, so the frames of a pack and the files of a list agree.

#include <string>

namespace zd::container {

// Runs of digits compare by their value, everything else byte by byte; names
// that tie that way (f_02, f_2) fall back to plain byte order.
bool NaturalLess(const std::string &a, const std::string &b);

} // namespace zd::container
