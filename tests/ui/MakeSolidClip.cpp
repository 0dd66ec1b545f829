// Writes a container of solid-colour frames for the screenshot test:
//   ui_make_clip OUT R G B [FRAMES] [RATE]
// or, with a size, of grainy progressive frames of that size (R G B unused),
// which take the decoder a while:
//   ui_make_clip OUT R G B FRAMES RATE WIDTH HEIGHT

#include "tests/support/KqcFixtures.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s OUT R G B [FRAMES] [RATE] [WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    const int frames = argc > 5 ? std::atoi(argv[5]) : 2;
    const int rate = argc > 6 ? std::atoi(argv[6]) : 25;
    zdtest::Container c;
    c.rate = static_cast<std::uint8_t>(rate);
    const zdtest::Bytes jpeg =
        argc > 8 ? zdtest::Jpeg(zdtest::Footage(std::atoi(argv[7]), std::atoi(argv[8]), 0), 90, true)
                 : zdtest::SolidRgbJpeg(64, 48, std::uint8_t(std::atoi(argv[2])), std::uint8_t(std::atoi(argv[3])),
                                        std::uint8_t(std::atoi(argv[4])));
    for (int i = 0; i < frames; ++i)
        c.addFrame(jpeg);
    const zdtest::Bytes bytes = c.build();
    FILE *f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
