// SPDX-License-Identifier: MIT OR Apache-2.0
// Hashing one input of any size in bounded memory.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "algorithm.hpp"
#include "streams.hpp"

namespace vaksum {

struct Outcome {
    bool ok = false;
    bool missing = false;  // the file does not exist
    std::string error;     // why it could not be hashed, when !ok
    uint64_t bytes = 0;    // bytes read
    unsigned char digest[VAK_MAX_DIGEST_BYTES] = {};
};

// An outcome that failed with errno err, or with a libvak error code.
Outcome failure(int err);
Outcome library_failure(int rc);
// Fills buf with up to want bytes; returns the count, which is short only at
// the end of the input, or -1 with errno set.
ssize_t fill(int fd, unsigned char *buf, std::size_t want);

// One hasher per thread: it owns the read buffers.  Small files are read
// whole into one buffer and hashed together with vak_hash_many; larger
// regular files are hashed side by side in the lanes (Streams); anything
// else (a pipe, a device, standard input) is read in chunks of kChunkBytes
// and streamed through a libvak hasher alone.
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
        void *tag;  // handed to done
    };
    // done(tag) is called once an input's outcome is filled in, after which
    // the hasher touches that input no more.
    using Done = Streams::Done;
    explicit Hasher(Done done) : done_(done), streams_(std::move(done)) {}

    // Hashes the inputs as hash_path does (not with bits: hash_path).  Small
    // regular files in a row, of one algorithm, go through vak_hash_many
    // together; larger regular files join the lanes, waiting for one to
    // free first, and may still be open on return.  Inputs finish out of
    // order: one that cannot be opened at once, a group as soon as it is
    // hashed, a large file when it ends.  Everything this hasher holds
    // finishes before anything that may block (a pipe, a device, standard
    // input) is opened.
    void hash_batch(const std::vector<Input> &inputs, const uint64_t *bits);
    // Whether large files are open in the lanes, and whether one more of the
    // algorithm would find a lane free.
    bool streaming() const { return !streams_.empty(); }
    bool has_room(const Algorithm &alg) const { return streams_.has_room(alg); }
    // Hashes a piece of every open large file (Streams::advance).
    void advance() { streams_.advance(); }
    void finish() { streams_.finish(); }

private:
    struct Group;
    unsigned char *buffer();
    // Streams fd, whose first `read` bytes are already at the start of the
    // buffer.
    Outcome stream(int fd, const Algorithm &alg, const uint64_t *bits, std::size_t read);
    void hash_group(Group &group, const std::vector<Input> &inputs);

    Done done_;
    std::unique_ptr<unsigned char[]> buffer_;
    Streams streams_;
};

}  // namespace vaksum
