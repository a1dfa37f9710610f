// SPDX-License-Identifier: MIT OR Apache-2.0
// Hashing one input of any size in bounded memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "algorithm.hpp"

namespace vaksum {

struct Outcome {
    bool ok = false;
    bool missing = false;  // the file does not exist
    std::string error;     // why it could not be hashed, when !ok
    uint64_t bytes = 0;    // bytes read
    unsigned char digest[VAK_MAX_DIGEST_BYTES] = {};
};

// One hasher per thread: it owns the read buffer.  Input is read in chunks
// of kChunkBytes and streamed through a libvak hasher.
class Hasher {
public:
    static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

    // Hashes a file, or standard input when path is "-".  With bits, only the
    // first *bits bits, and an input shorter than that is an error.
    Outcome hash_path(const std::string &path, const Algorithm &alg, const uint64_t *bits);
    Outcome hash_fd(int fd, const Algorithm &alg, const uint64_t *bits);

private:
    std::unique_ptr<unsigned char[]> buffer_;
};

}  // namespace vaksum
