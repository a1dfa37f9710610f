// SPDX-License-Identifier: MIT OR Apache-2.0
#include "hasher.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vaksum {
namespace {

Outcome failure(int err) {
    Outcome o;
    o.missing = err == ENOENT;
    o.error = std::strerror(err);
    return o;
}

Outcome library_failure(int rc) {
    Outcome o;
    o.error = vak_strerror(rc);
    return o;
}

// Fills buf with up to want bytes; returns the count, which is short only at
// the end of the input, or -1 with errno set.
ssize_t fill(int fd, unsigned char *buf, std::size_t want) {
    std::size_t have = 0;
    while (have < want) {
        const ssize_t n = ::read(fd, buf + have, want - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(have);
}

}  // namespace

Outcome Hasher::hash_path(const std::string &path, const Algorithm &alg, const uint64_t *bits) {
    if (path == "-") return hash_fd(STDIN_FILENO, alg, bits);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return failure(errno);
    Outcome o = hash_fd(fd, alg, bits);
    ::close(fd);
    return o;
}

Outcome Hasher::hash_fd(int fd, const Algorithm &alg, const uint64_t *bits) {
    // Allocated on first use and never initialised, so an idle hasher costs
    // no resident memory and a short input touches only the pages it fills.
    if (!buffer_) buffer_.reset(new unsigned char[kChunkBytes]);
    unsigned char *buf = buffer_.get();
    vak_hasher h;
    int rc = vak_hasher_init(&h, alg.id);
    if (rc != VAK_OK) return library_failure(rc);
    // Bytes to read: all of the input, or the ceil(bits / 8) that hold the bits.
    const unsigned tail_bits = bits ? static_cast<unsigned>(*bits % 8u) : 0u;
    const uint64_t want = bits ? *bits / 8u + (tail_bits != 0) : UINT64_MAX;
    uint64_t total = 0;
    for (;;) {
        const std::size_t limit =
            want - total < kChunkBytes ? static_cast<std::size_t>(want - total) : kChunkBytes;
        const ssize_t n = fill(fd, buf, limit);
        if (n < 0) return failure(errno);
        std::size_t have = static_cast<std::size_t>(n);
        total += have;
        const bool end = have < limit || total == want;
        if (end && bits && total < want) {
            Outcome o;
            o.error = "input is shorter than " + std::to_string(*bits) + " bits";
            return o;
        }
        // The byte that holds the last tail_bits bits goes in on its own.
        if (end && tail_bits != 0) --have;
        rc = vak_hasher_update(&h, buf, have);
        if (rc == VAK_OK && end && tail_bits != 0)
            rc = vak_hasher_update_bits(&h, buf + have, tail_bits);
        if (rc != VAK_OK) return library_failure(rc);
        if (end) break;
        // A long input: read ahead (a small file is spared the call; on a
        // pipe it fails harmlessly).
        if (total == have) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    Outcome o;
    o.bytes = total;
    rc = vak_hasher_final(&h, o.digest, alg.digest_bytes);
    if (rc != VAK_OK) return library_failure(rc);
    o.ok = true;
    return o;
}

}  // namespace vaksum
