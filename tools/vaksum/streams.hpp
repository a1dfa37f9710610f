// SPDX-License-Identifier: MIT OR Apache-2.0
// Large regular files hashed side by side in the lanes of the code path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "algorithm.hpp"

namespace vaksum {

struct Outcome;

// Up to as many files as the code path has lanes (vak_hash_many_lanes) are
// open at once.  advance() reads the next piece of kPieceBytes of each in
// turn and hands all the pieces to one vak_hasher_update_many call; the
// files that end are finished together with vak_hasher_final_many.  The
// memory is one buffer of kPieceBytes per lane, whatever the sizes of the
// files.
class Streams {
public:
    static constexpr std::size_t kPieceBytes = 256 * 1024;
    // Called with a file's tag once its outcome is filled in; the file is
    // then closed and its outcome no more touched.
    using Done = std::function<void(void *tag)>;

    explicit Streams(Done done);
    ~Streams();  // closes the files still open; their outcomes stay unfilled
    Streams(const Streams &) = delete;
    Streams &operator=(const Streams &) = delete;

    bool empty() const { return open_ == 0; }
    // Whether a file of the algorithm can be added without waiting for one
    // to end.
    bool has_room(const Algorithm &alg) const;
    // Takes over fd, a regular file whose first `have` bytes are at prefix
    // (at most kPieceBytes); there must be room.
    void add(int fd, const Algorithm &alg, Outcome &outcome, void *tag, const unsigned char *prefix,
             std::size_t have);
    // Reads a piece of every open file and hashes them; finishes the files
    // that end or fail.
    void advance();
    void finish() {
        while (!empty()) advance();
    }

private:
    struct Lane;
    void close(Lane &lane);

    Done done_;
    std::vector<std::unique_ptr<Lane>> lanes_;  // open or free, created as needed
    std::size_t open_ = 0;
};

}  // namespace vaksum
