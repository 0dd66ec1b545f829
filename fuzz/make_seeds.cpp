// Writes the seed corpus of every fuzz target under the folder given:
// <dir>/vread, <dir>/ini, <dir>/hex, <dir>/blob, <dir>/jpeg_probe and
// <dir>/mjpeg. Small on purpose: the fuzzer grows it; seeds only show it each
// format's shape.

#include "container/Limits.h"
#include "tests/support/KqcFixtures.h"
#include "tests/support/LibjpegEncode.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using zdtest::Bytes;

namespace {

void put(const fs::path &dir, const std::string &name, const void *data, std::size_t size)
{
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary).write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
}

void put(const fs::path &dir, const std::string &name, const Bytes &bytes) { put(dir, name, bytes.data(), bytes.size()); }
void put(const fs::path &dir, const std::string &name, const std::string &text) { put(dir, name, text.data(), text.size()); }

std::string hex(const Bytes &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const auto b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// A blob of n blocks whose length field says plainLength; the blocks are
// arbitrary, as any bytes decrypt to something.
Bytes blob(std::int64_t plainLength, int blocks)
{
    Bytes b(8 + 16 * static_cast<std::size_t>(blocks));
    for (int i = 0; i < 8; ++i)
        b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(plainLength) >> (8 * i));
    for (std::size_t i = 8; i < b.size(); ++i)
        b[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return b;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: fuzz_make_seeds DIR\n", stderr);
        return 2;
    }
    const fs::path root = argv[1];

    // Containers: a healthy one with a colour, a grey and a progressive frame,
    // and a few with the index broken in the ways the reader must survive.
    zdtest::Container good;
    good.addFrame(zdtest::SolidRgbJpeg(16, 8, 200, 30, 30));
    good.addFrame(zdtest::Jpeg(zdtest::Gradient(8, 8, zd::container::PixelFormat::Grey8)));
    good.addFrame(zdtest::SolidRgbJpeg(24, 16, 10, 200, 90, /*progressive=*/true));
    put(root / "vread", "good.kqc", good.build());

    zdtest::Container cut = good;
    cut.truncateTo = good.build().size() - 20;
    put(root / "vread", "index_cut.kqc", cut.build());

    zdtest::Container huge = good;
    huge.frameCount = 0x0AAAAAAA;
    put(root / "vread", "huge_count.kqc", huge.build());

    zdtest::Container wrapped = good;
    wrapped.entries[0].frameOffset = 0xFFFFFFF0u;
    put(root / "vread", "wrapped_offset.kqc", wrapped.build());

    // Bare JPEG streams, which the target also decodes on their own: ink
    // frames, and a scan bomb of the shape the decoder's budget stops.
    put(root / "vread", "ycck.jpg", zdtest::EncodeWithLibjpeg({24, 16, JCS_YCCK, true, {}}));
    put(root / "vread", "cmyk.jpg", zdtest::EncodeWithLibjpeg({16, 16, JCS_CMYK, false, {}}));
    const Bytes bomb = zdtest::WithExtraScans(
        zdtest::WithDeclaredSize(zdtest::Jpeg(zdtest::SolidGrey(16, 16, 9), 90, true), 256, 256), 40);
    put(root / "vread", "scan_bomb.jpg", bomb);
    zdtest::Container bombed;
    bombed.addFrame(bomb);
    put(root / "vread", "scan_bomb.kqc", bombed.build());

    // JPEG streams for the header probe: each colour space, sampling and
    // coding process libjpeg writes, and headers it must refuse.
    const Bytes probeSeeds[] = {
        zdtest::EncodeWithLibjpeg({16, 16, JCS_YCbCr, false, {}, 2, 2}),
        zdtest::EncodeWithLibjpeg({16, 8, JCS_YCbCr, true, {}, 1, 1}),
        zdtest::EncodeWithLibjpeg({16, 16, JCS_GRAYSCALE, false, {}}),
        zdtest::EncodeWithLibjpeg({16, 16, JCS_YCbCr, true, {}, 2, 1, true}),
        zdtest::EncodeWithLibjpeg({16, 16, JCS_RGB, false, {}, 1, 1, false, false}),
        zdtest::EncodeWithLibjpeg({8, 8, JCS_CMYK, false, {}, 1, 1, false, false}),
        zdtest::EncodeWithLibjpeg({16, 16, JCS_YCCK, false, {}, 2, 2, false, false}),
    };
    for (std::size_t i = 0; i < std::size(probeSeeds); ++i)
        put(root / "jpeg_probe", "kind" + std::to_string(i) + ".jpg", probeSeeds[i]);
    put(root / "jpeg_probe", "too_large.jpg", zdtest::WithDeclaredSize(probeSeeds[0], 8192, 5121));
    // A camera's picture: an APP1 segment that holds a whole thumbnail, markers and all.
    const Bytes thumb = zdtest::Jpeg(zdtest::SolidGrey(8, 8, 40));
    Bytes camera = {0xFF, 0xD8, 0xFF, 0xE1, static_cast<std::uint8_t>((thumb.size() + 8) >> 8),
                    static_cast<std::uint8_t>(thumb.size() + 8), 'E', 'x', 'i', 'f', 0, 0};
    camera.insert(camera.end(), thumb.begin(), thumb.end());
    camera.insert(camera.end(), probeSeeds[0].begin() + 2, probeSeeds[0].end());
    put(root / "jpeg_probe", "camera.jpg", camera);

    // MJPEG streams: whole images back to back, then the damage a live
    // capture meets (an image cut short, scan data overwritten, a stray byte).
    const Bytes a = zdtest::Jpeg(zdtest::Gradient(16, 16, zd::container::PixelFormat::Rgb24), 80);
    const Bytes b = zdtest::Jpeg(zdtest::Gradient(8, 8, zd::container::PixelFormat::Grey8), 70, true);
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes &p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    put(root / "mjpeg", "three.mjpeg", join({a, b, camera}));
    put(root / "mjpeg", "cut_short.mjpeg", join({a, Bytes(b.begin(), b.end() - 30), a}));
    Bytes damaged = a;
    const std::uint8_t damage[] = {0xFF, 0xA3, 0x7F, 0x00, 0x11, 0xFF, 0xC4, 0x00, 0x01, 0x22};
    std::copy(std::begin(damage), std::end(damage), damaged.end() - 40);
    put(root / "mjpeg", "damaged.mjpeg", join({damaged, b}));
    put(root / "mjpeg", "stray_byte.mjpeg", join({a, {'\n'}}));

    // INI files: the program's own settings and a language file.
    put(root / "ini", "config.ini", std::string("[language]\r\nname = english.ini\r\n\r\n[system]\r\nurl=0011AAFF\r\n"));
    put(root / "ini", "lang.ini",
        std::string("\xEF\xBB\xBF; captions\n[player]\nfile1.Caption=\"File\"\nbtnPlay_play.Caption= Play \n"
                    "btnPlay_pause.Caption='Pause'\n[Language]\nNAME=chinese\n"));

    // One whose prefix sends it through the scan-bound check, the bound
    // falling inside its second line.
    put(root / "ini", "bound.ini", std::string("bound:\x0E[language]\nname=at the bound\n[player]\nOpen.Caption=Open\n"));

    // Protected blobs, in file and hex form.
    const Bytes blobs[] = {blob(16, 1), blob(5, 2), blob(40, 3), blob(-1, 1)};
    for (std::size_t i = 0; i < std::size(blobs); ++i) {
        put(root / "blob", "blob" + std::to_string(i) + ".apl", blobs[i]);
        put(root / "hex", "hex" + std::to_string(i) + ".txt", hex(blobs[i]));
    }
    put(root / "hex", "odd.txt", std::string("0A0B0"));
    return 0;
}
