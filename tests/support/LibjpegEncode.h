#pragma once
// JPEG streams made straight with libjpeg, for what the project's encoder does
// not make: ink pictures (CMYK stored as is, or as YCCK, with Adobe's marker),
// hand-written scan scripts, any sampling, arithmetic coding. The picture is a pattern over every sample
// value, so a colour conversion is checked across its whole range.

#include "tests/support/KqcFixtures.h"

#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace zdtest {

struct EncodeRequest {
    int width = 61;
    int height = 43;
    J_COLOR_SPACE stored = JCS_YCbCr; // JCS_CMYK or JCS_YCCK take ink input
    bool progressive = false;          // libjpeg's simple progression
    std::vector<jpeg_scan_info> script; // a scan script of one's own, when not empty
    // Sampling of the first component (and of YCCK's K); the others 1x1. 0
    // leaves libjpeg's defaults.
    int lumaH = 0, lumaV = 0;
    bool arithmetic = false;
    bool jfif = true; // write the JFIF marker where libjpeg would
};

Bytes EncodeWithLibjpeg(const EncodeRequest &request);

} // namespace zdtest
