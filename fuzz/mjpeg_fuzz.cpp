// Arbitrary bytes as the MJPEG stream of "kqc pack OUT -", split once whole
// and once handed over in pieces of random sizes (drawn from the input
// itself, so a finding reproduces). A pipe delivers a live capture in
// whatever pieces it likes, and the container must not depend on them.
// Checked beyond "no crash, no sanitizer report":
// - both splits give the same images, byte for byte, with the same numbers,
//   the same cut-short images and the same refusal (or none);
// - every image handed on starts with FF D8 and ends with FF D9;
// - the images, cut-short bytes included, never hold more than the input.

#include "MjpegStream.h"

#include "CommandLine.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Split {
    std::vector<std::uint64_t> numbers;
    std::vector<std::vector<std::uint8_t>> images;
    std::vector<std::uint64_t> cut;
    std::string refusal;
    std::size_t imageBytes = 0;
};

Split split(const std::uint8_t *data, std::size_t size, std::uint64_t seed)
{
    Split out;
    kqc::MjpegSplitter::Handlers handlers;
    handlers.image = [&](std::uint64_t number, const std::uint8_t *image, std::size_t length) {
        if (length < 4 || image[0] != 0xFF || image[1] != 0xD8 || image[length - 2] != 0xFF ||
            image[length - 1] != 0xD9)
            __builtin_trap();
        out.numbers.push_back(number);
        out.images.emplace_back(image, image + length);
        out.imageBytes += length;
        return true;
    };
    handlers.cutShort = [&](std::uint64_t number) { out.cut.push_back(number); };
    kqc::MjpegSplitter splitter("fuzz", std::move(handlers));
    try {
        std::size_t at = 0;
        while (at < size) {
            std::size_t piece = size - at;
            if (seed != 0) {
                // A small generator is enough: the pieces only need to vary.
                seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                piece = std::min<std::size_t>(piece, 1 + (seed >> 33) % 97);
            }
            splitter.feed(data + at, piece);
            at += piece;
        }
        splitter.finish();
    } catch (const kqc::RefusedInput &e) {
        out.refusal = e.what();
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < size && i < 8; ++i)
        seed = (seed ^ data[i]) * 0x100000001B3ull;
    const Split whole = split(data, size, 0);
    const Split pieces = split(data, size, seed | 1);
    if (whole.numbers != pieces.numbers || whole.images != pieces.images || whole.cut != pieces.cut ||
        whole.refusal != pieces.refusal) {
        std::fprintf(stderr, "whole: %zu images, %zu cut, \"%s\"; pieces: %zu images, %zu cut, \"%s\"\n",
                     whole.images.size(), whole.cut.size(), whole.refusal.c_str(), pieces.images.size(),
                     pieces.cut.size(), pieces.refusal.c_str());
        __builtin_trap();
    }
    if (whole.imageBytes > size)
        __builtin_trap();
    return 0;
}
