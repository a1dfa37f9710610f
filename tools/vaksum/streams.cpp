// SPDX-License-Identifier: MIT OR Apache-2.0
#include "streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "hasher.hpp"

namespace vaksum {

// Hashes several open files side by side, one per lane, so that one library call updates or
// finishes many hashers. add() puts a descriptor and the bytes already read from it into a lane;
// each advance() reads a piece for the open lanes, hashes the pieces together and finishes the
// files that ended. A lane is free while fd is -1 and open_ counts the others, so the two change
// together. done_ gets the tag once the outcome is written.
struct Streams::Lane {
    int fd = -1;  // -1: free
    const Algorithm *algorithm = nullptr;
    Outcome *outcome = nullptr;
    void *tag = nullptr;
    vak_hasher hasher;
    uint64_t total = 0;    // bytes read so far
    std::size_t have = 0;  // bytes in buffer, not yet hashed
    bool ended = false;    // the last piece is in buffer
    std::unique_ptr<unsigned char[]> buffer{new unsigned char[kPieceBytes]};
};

Streams::Streams(Done done) : done_(std::move(done)) {}

Streams::~Streams() {
    for (auto &lane : lanes_)
        if (lane->fd >= 0) {
            // Files still open here are dropped: no outcome is written and done_ is not called.
            vak_hasher_wipe(&lane->hasher);
            ::close(lane->fd);
        }
}

bool Streams::has_room(const Algorithm &alg) const {
    // One file at least, whatever the library says.
    return open_ < std::max<std::size_t>(1, vak_hash_many_lanes(alg.id));
}

// Takes over fd, which is closed here on failure or later by close(). have must not exceed
// kPieceBytes, the size of the buffer that prefix is copied to.
void Streams::add(int fd, const Algorithm &alg, Outcome &outcome, void *tag, const unsigned char *prefix,
                  std::size_t have) {
    Lane *lane = nullptr;
    for (auto &l : lanes_)
        if (l->fd < 0) {
            lane = l.get();
            break;
        }
    if (lane == nullptr) lane = lanes_.emplace_back(std::make_unique<Lane>()).get();
    const int rc = vak_hasher_init(&lane->hasher, alg.id);
    if (rc != VAK_OK) {
        ::close(fd);
        outcome = library_failure(rc);
        done_(tag);
        return;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    lane->fd = fd;
    lane->algorithm = &alg;
    lane->outcome = &outcome;
    lane->tag = tag;
    lane->total = lane->have = have;
    lane->ended = false;
    std::memcpy(lane->buffer.get(), prefix, have);
    ++open_;
}

void Streams::close(Lane &lane) {
    ::close(lane.fd);
    lane.fd = -1;
    --open_;
    void *tag = lane.tag;
    lane.outcome = nullptr;
    // Called last, with the lane already free and open_ lowered, because the outcome may be freed
    // during this call.
    done_(tag);
}

void Streams::advance() {
    // Read in turn: the rest of each lane's piece.
    for (auto &l : lanes_) {
        Lane &lane = *l;
        if (lane.fd < 0) continue;
        const ssize_t n = fill(lane.fd, lane.buffer.get() + lane.have, kPieceBytes - lane.have);
        if (n < 0) {
            *lane.outcome = failure(errno);
            vak_hasher_wipe(&lane.hasher);
            close(lane);
            continue;
        }
        lane.have += static_cast<std::size_t>(n);
        lane.total += static_cast<uint64_t>(n);
        // A short piece means the end of the file. A file of exactly kPieceBytes fills the buffer,
        // so it ends a round later with have at 0 and is finished without another update.
        lane.ended = lane.have < kPieceBytes;
    }
    // One update of every open lane.
    std::vector<vak_hasher *> hashers;
    std::vector<const void *> data;
    std::vector<std::size_t> sizes;
    for (auto &l : lanes_)
        if (l->fd >= 0 && l->have != 0) {
            hashers.push_back(&l->hasher);
            data.push_back(l->buffer.get());
            sizes.push_back(l->have);
        }
    int rc = vak_hasher_update_many(hashers.data(), hashers.size(), data.data(), sizes.data());
    for (auto &l : lanes_) {
        l->have = 0;
        // One rc stands for the whole call, so a failure closes every open lane, even one that had
        // no data in it.
        if (l->fd >= 0 && rc != VAK_OK) {
            *l->outcome = library_failure(rc);
            vak_hasher_wipe(&l->hasher);
            close(*l);
        }
    }
    // The lanes that ended, finished together by digest size.
    for (;;) {
        // The first ended lane sets the size and others of that size join it. With sizes 64, 128
        // and 64, the first round takes lanes one and three and the next takes lane two; closed
        // lanes are no longer found, so the loop ends.
        std::size_t digest_bytes = 0;
        hashers.clear();
        std::vector<Lane *> ended;
        for (auto &l : lanes_)
            if (l->fd >= 0 && l->ended && (digest_bytes == 0 || l->algorithm->digest_bytes == digest_bytes)) {
                digest_bytes = l->algorithm->digest_bytes;
                hashers.push_back(&l->hasher);
                ended.push_back(l.get());
            }
        if (ended.empty()) break;
        std::vector<unsigned char> digests(ended.size() * digest_bytes);
        rc = vak_hasher_final_many(hashers.data(), hashers.size(), digests.data(), digest_bytes);
        for (std::size_t i = 0; i < ended.size(); ++i) {
            Lane &lane = *ended[i];
            Outcome &o = *lane.outcome;
            if (rc == VAK_OK) {
                o = Outcome();
                o.ok = true;
                o.bytes = lane.total;
                std::memcpy(o.digest, digests.data() + i * digest_bytes, digest_bytes);
            } else {
                o = library_failure(rc);
                vak_hasher_wipe(&lane.hasher);
            }
            close(lane);
        }
    }
}

}  // namespace vaksum
