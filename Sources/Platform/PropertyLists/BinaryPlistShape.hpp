// What a binary property list would become as libplist's tree, judged from
// its bytes before libplist converts it.
//
// libplist turns every reference into a fresh copy of the object it names,
// and checks nesting only as it goes: an array that holds the one before it
// twice, over and over, doubles the tree at every step (a file of a few
// hundred bytes becomes gigabytes), and a long chain of references costs
// time quadratic in its length. Writers share equal strings and numbers,
// and some an array used twice; that much costs little. The check works out
// what each object's tree would hold, once per object, in time and memory
// linear in the file, and refuses a list
//   - that holds an array, set or dictionary inside itself;
//   - whose containers nest deeper than maxBinaryPlistDepth;
//   - whose tree would hold more values than the file has bytes (a tree
//     without sharing has fewer: a value per reference, and the top one);
//   - whose strings and data, counted at each use, come to more than
//     maxExpandedBytes(file size) bytes;
//   - whose bytes are no binary property list of the form libplist reads.
//
// Pure function, thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sorvenix::platform::plist {

inline constexpr std::size_t maxBinaryPlistDepth = 512;

// The bytes of strings and data a tree from a file of `fileBytes` bytes may
// hold: sixteen times the file, and a mebibyte whatever its size.
constexpr std::size_t maxExpandedBytes(std::size_t fileBytes) { return 16 * fileBytes + (std::size_t{1} << 20); }

// nullopt when libplist may convert the binary property list in `bytes`;
// else a sentence that says why not ("the property list ...").
// Requires: `bytes` begins with "bplist00".
std::optional<std::string> binaryPlistRefusal(std::string_view bytes);

}  // namespace sorvenix::platform::plist
