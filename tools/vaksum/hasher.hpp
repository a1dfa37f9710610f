// SPDX-License-Identifier: MIT OR Apache-2.0
// Hashing one input of any size in bounded memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
// of kChunkBytes and streamed through a libvak hasher; small files are read
// whole into that buffer and hashed together with vak_hash_many.
class Hasher {
public:
    static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
    // Regular files of at most kSmallFileBytes bytes are hashed in groups of
    // up to kGroupFiles files and kGroupBytes bytes, in the read buffer.
    static constexpr std::size_t kSmallFileBytes = 64 * 1024;
    static constexpr std::size_t kGroupFiles = 64;
    static constexpr std::size_t kGroupBytes = 256 * 1024;

    // Hashes a file, or standard input when path is "-".  With bits, only the
    // first *bits bits, and an input shorter than that is an error.
    Outcome hash_path(const std::string &path, const Algorithm &alg, const uint64_t *bits);
    Outcome hash_fd(int fd, const Algorithm &alg, const uint64_t *bits);

    struct Input {
        const std::string *path;
        const Algorithm *algorithm;
        Outcome *outcome;
    };
    // Hashes the inputs as hash_path does, and calls done(i) once
    // *inputs[i].outcome is filled in, after which it touches input i no
    // more.  Small regular files in a row, of one algorithm, go through
    // vak_hash_many together (not with bits).  Inputs finish in order, except
    // that one that cannot be opened finishes at once; the files of a group
    // finish before anything that may block (a pipe, a device, standard
    // input) is opened.
    void hash_batch(const std::vector<Input> &inputs, const uint64_t *bits,
                    const std::function<void(std::size_t)> &done);

private:
    struct Group;
    unsigned char *buffer();
    // Streams fd, whose first `read` bytes are already at the start of the
    // buffer.
    Outcome stream(int fd, const Algorithm &alg, const uint64_t *bits, std::size_t read);
    void hash_group(Group &group, const std::vector<Input> &inputs,
                    const std::function<void(std::size_t)> &done);

    std::unique_ptr<unsigned char[]> buffer_;
};

}  // namespace vaksum
