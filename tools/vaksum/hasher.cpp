#include "hasher.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace vaksum {
namespace {

Outcome failure(int err) {
    Outcome o;
    o.missing = err == ENOENT;
    o.error = std::strerror(err);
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

Hasher::Hasher(const Library &lib, const Algorithm &alg)
    : lib_(lib),
      alg_(alg),
      ops_{&lib},
      capacity_(kChunkBytes / vak::mode::rate_bytes(alg.width, alg.bits) *
                vak::mode::rate_bytes(alg.width, alg.bits)) {}

Outcome Hasher::hash_path(const std::string &path, const uint64_t *bits) {
    if (path == "-") return hash_fd(STDIN_FILENO, bits);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return failure(errno);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    Outcome o = hash_fd(fd, bits);
    ::close(fd);
    return o;
}

Outcome Hasher::hash_fd(int fd, const uint64_t *bits) {
    // Allocated on first use and never initialised, so an idle hasher costs
    // no resident memory and a short input touches only the pages it fills.
    if (!buffer_) buffer_.reset(new unsigned char[capacity_]);
    return alg_.width == 1280 ? stream<1280>(fd, bits) : stream<1536>(fd, bits);
}

template <unsigned Width>
Outcome Hasher::stream(int fd, const uint64_t *bits) {
    const unsigned rate = vak::mode::rate_bytes(Width, alg_.bits);
    const unsigned nbits = bits ? static_cast<unsigned>(*bits % 8u) : 0u;
    // Bytes to read: all of the input, or the ceil(bits / 8) that hold the bits.
    const uint64_t want = bits ? *bits / 8u + (nbits != 0) : UINT64_MAX;
    unsigned char *buf = buffer_.get();
    std::optional<vak::mode::Sponge<Width, LoadedOps>> sponge;
    uint64_t total = 0;
    for (;;) {
        const std::size_t limit =
            want - total < capacity_ ? static_cast<std::size_t>(want - total) : capacity_;
        const ssize_t n = fill(fd, buf, limit);
        if (n < 0) return failure(errno);
        const std::size_t have = static_cast<std::size_t>(n);
        total += have;
        const bool end = have < limit || total == want;
        if (!end) {
            // A full buffer of whole blocks, none of them the last.
            if (!sponge) sponge.emplace(ops_, alg_.bits);
            sponge->absorb_blocks(buf, have / rate);
            continue;
        }
        if (bits && total < want) {
            Outcome o;
            o.error = "input is shorter than " + std::to_string(*bits) + " bits";
            return o;
        }
        Outcome o;
        o.ok = true;
        if (!sponge) {
            const uint64_t databitlen = bits ? *bits : total * 8u;
            if (lib_.crypt_hash(alg_.bits, buf, databitlen, o.digest) != 0) {
                o.ok = false;
                o.error = "the library refused the digest length";
            }
            return o;
        }
        // The bytes in the buffer: whole bytes, then the byte that holds the
        // last nbits bits when the length is not a whole number of bytes.
        const std::size_t whole = have - (nbits != 0);
        const std::size_t blocks = whole / rate;
        sponge->absorb_blocks(buf, blocks);
        sponge->finish(buf + blocks * rate, static_cast<unsigned>(whole - blocks * rate), nbits,
                       o.digest);
        return o;
    }
}

}  // namespace vaksum
