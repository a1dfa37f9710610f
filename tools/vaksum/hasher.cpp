// SPDX-License-Identifier: MIT OR Apache-2.0
#include "hasher.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vaksum {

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

Outcome Hasher::hash_path(const std::string &path, const Algorithm &alg, const uint64_t *bits) {
    if (path == "-") return hash_fd(STDIN_FILENO, alg, bits);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return failure(errno);
    Outcome o = hash_fd(fd, alg, bits);
    ::close(fd);
    return o;
}

unsigned char *Hasher::buffer() {
    // Allocated on first use and never initialised, so an idle hasher costs
    // no resident memory and a short input touches only the pages it fills.
    if (!buffer_) buffer_.reset(new unsigned char[kChunkBytes]);
    return buffer_.get();
}

Outcome Hasher::hash_fd(int fd, const Algorithm &alg, const uint64_t *bits) {
    return stream(fd, alg, bits, 0);
}

Outcome Hasher::stream(int fd, const Algorithm &alg, const uint64_t *bits, std::size_t read) {
    unsigned char *buf = buffer();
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
        const ssize_t n = fill(fd, buf + read, limit - read);
        if (n < 0) return failure(errno);
        std::size_t have = read + static_cast<std::size_t>(n);
        read = 0;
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
        if (rc == VAK_OK && end && tail_bits != 0) rc = vak_hasher_update_bits(&h, buf + have, tail_bits);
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

namespace vaksum {

// What is read of a file to see that it is not small starts its first piece
// in a lane.
static_assert(Hasher::kSmallFileBytes + 1 <= Streams::kPieceBytes);

// Small files read whole into the buffer, one after another, waiting to be
// hashed together.
struct Hasher::Group {
    const Algorithm *algorithm = nullptr;
    std::size_t count = 0, bytes = 0;
    std::size_t index[kGroupFiles];  // of the input
    std::size_t offset[kGroupFiles], length[kGroupFiles];
};

void Hasher::hash_group(Group &group, const std::vector<Input> &inputs) {
    if (group.count == 0) return;
    const Algorithm &alg = *group.algorithm;
    const void *messages[kGroupFiles];
    unsigned char digests[kGroupFiles * VAK_MAX_DIGEST_BYTES];
    for (std::size_t k = 0; k < group.count; ++k) messages[k] = buffer_.get() + group.offset[k];
    const int rc = vak_hash_many(alg.id, group.count, messages, group.length, digests, alg.digest_bytes);
    for (std::size_t k = 0; k < group.count; ++k) {
        const Input &in = inputs[group.index[k]];
        Outcome &o = *in.outcome;
        if (rc == VAK_OK) {
            o.ok = true;
            o.bytes = group.length[k];
            std::memcpy(o.digest, digests + k * alg.digest_bytes, alg.digest_bytes);
        } else {
            o = library_failure(rc);
        }
        done_(in.tag);
    }
    group.count = group.bytes = 0;
}

void Hasher::hash_batch(const std::vector<Input> &inputs, const uint64_t *bits) {
    Group group;
    // Before anything that may block: all this hasher holds is finished.
    auto finish_all = [&] {
        hash_group(group, inputs);
        streams_.finish();
    };
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const Input &in = inputs[i];
        Outcome &o = *in.outcome;
        if (bits || *in.path == "-") {
            finish_all();
            o = hash_path(*in.path, *in.algorithm, bits);
            done_(in.tag);
            continue;
        }
        // Opened and read without waiting, so that a pipe or a terminal with
        // nothing to read yet holds up no file before it; a regular file
        // costs no more calls than when it is streamed.  When the files open
        // in the lanes take the last descriptors, lanes are finished first.
        int fd;
        while ((fd = ::open(in.path->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) < 0 &&
               (errno == EMFILE || errno == ENFILE) && !streams_.empty()) {
            hash_group(group, inputs);
            streams_.advance();
        }
        if (fd < 0) {
            o = failure(errno);
            done_(in.tag);
            continue;
        }
        if (group.algorithm != in.algorithm || group.count == kGroupFiles ||
            group.bytes + kSmallFileBytes + 1 > kGroupBytes)
            hash_group(group, inputs);
        group.algorithm = in.algorithm;
        // The whole input if it is small, and a byte more to see that it ends.
        unsigned char *at = buffer() + group.bytes;
        std::size_t have = 0;
        bool waits = false;
        int err = 0;
        while (have <= kSmallFileBytes) {
            const ssize_t n = ::read(fd, at + have, kSmallFileBytes + 1 - have);
            if (n > 0) {
                have += static_cast<std::size_t>(n);
            } else if (n == 0) {
                break;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                waits = true;
                break;
            } else if (errno != EINTR) {
                err = errno;
                break;
            }
        }
        bool member = false;
        struct stat st;
        // What it is matters only for an input that reads as empty or is not
        // small.
        const bool stat_ok = !err && !waits && (have == 0 || have > kSmallFileBytes) && ::fstat(fd, &st) == 0;
        // A named pipe no writer has opened yet reads as empty: wait for one.
        const bool fifo = stat_ok && have == 0 && S_ISFIFO(st.st_mode);
        if (err) {
            o = failure(err);
        } else if (have > kSmallFileBytes && stat_ok && S_ISREG(st.st_mode)) {
            // A large regular file: into a lane, once one is free; the
            // group goes first, so that its files wait for no lane.
            if (!streams_.has_room(*in.algorithm)) {
                hash_group(group, inputs);
                while (!streams_.has_room(*in.algorithm)) streams_.advance();
            }
            streams_.add(fd, *in.algorithm, o, in.tag, at, have);
            fd = -1;
            member = true;
        } else if (waits || fifo || have > kSmallFileBytes) {
            // Not small and not a regular file, or it has to be waited for:
            // everything held goes first, then the input is streamed alone
            // from what was read.
            finish_all();
            std::memmove(buffer(), at, have);
            ::fcntl(fd, F_SETFL, 0);  // reads wait from here on
            if (fifo) {
                pollfd p{fd, POLLIN, 0};
                while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
                }
            }
            o = stream(fd, *in.algorithm, nullptr, have);
        } else {
            member = true;
            group.index[group.count] = i;
            group.offset[group.count] = group.bytes;
            group.length[group.count] = have;
            ++group.count;
            group.bytes += have;
        }
        if (fd >= 0) ::close(fd);
        if (!member) done_(in.tag);
    }
    hash_group(group, inputs);
}

}  // namespace vaksum
