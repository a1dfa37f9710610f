// Hashing one input of any size in bounded memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "library.hpp"

namespace vaksum {

struct Outcome {
    bool ok = false;
    bool missing = false;  // the file does not exist
    std::string error;     // why it could not be hashed, when !ok
    unsigned char digest[128] = {};
};

// One hasher per thread: it owns the read buffer.  Input is read in chunks
// of about 1 MiB; an input that fits in the first chunk goes to the library's
// CryptHash, a longer one streams through its state interface, driven by the
// hash mode of mode/vak_mode.hpp.  Either way the digest is the same.
class Hasher {
public:
    static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

    Hasher(const Library &lib, const Algorithm &alg);

    // Hashes a file, or standard input when path is "-".  With bits, only the
    // first *bits bits, and an input shorter than that is an error.
    Outcome hash_path(const std::string &path, const uint64_t *bits);
    Outcome hash_fd(int fd, const uint64_t *bits);

private:
    template <unsigned Width>
    Outcome stream(int fd, const uint64_t *bits);

    const Library &lib_;
    const Algorithm &alg_;
    const LoadedOps ops_;
    const std::size_t capacity_;  // whole blocks only
    std::unique_ptr<unsigned char[]> buffer_;
};

}  // namespace vaksum
