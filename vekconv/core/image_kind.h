// What kind of file an input is, from its first bytes: the images vekconv
// reads (PNG, and the netpbm pictures PGM and PPM), and what a file that is
// no VEK picture looks like, for a message that points the right way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vekconv {

enum class ImageType : std::uint8_t { kNone, kPng, kPnm };

// How many leading bytes DetectImage wants to see.
constexpr std::size_t kImageSignatureSize = 8;

// The picture format the first bytes of a file announce: the PNG signature,
// or P2, P3, P5 or P6 followed by white space.
ImageType DetectImage(const std::uint8_t* head, std::size_t size);

// The white space of the netpbm formats.
constexpr bool IsPnmSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The extensions of the images a directory's walk takes (--to vek), matched
// in any case.
inline constexpr const char* kImageExtensions[] = {".png", ".pgm", ".ppm"};

// True when `name` ends in one of kImageExtensions, in any case.
bool HasImageExtension(std::string_view name);

// How many leading bytes LooksLike wants to see.
constexpr std::size_t kLookSize = 32;

// What the first bytes of a file show it to be: "is a PNG image", "is a PGM
// image", "is a PPM image", "starts like a PNG image with a damaged
// signature" (as a transfer in text mode or a flipped bit leaves it), or
// empty when they show nothing known.
std::string LooksLike(const std::uint8_t* head, std::size_t size);

// The verdict on a file the VEK reader refused: "not a VEK file", and what
// it looks like when its first bytes show that.
std::string NotAVekFile(const std::uint8_t* head, std::size_t size);

}  // namespace vekconv
