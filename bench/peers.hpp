// SPDX-License-Identifier: MIT OR Apache-2.0
// The hashes a user would otherwise pick, measured in the same process:
// SHA-512, SHA3-512 and BLAKE2b-512 through OpenSSL's EVP interface, and
// BLAKE2b-512 from libb2 when the build found it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vakbench {

// One peer, ready to hash: a digest context is made once, outside the timed
// loop, and reused by every call, as a program hashing many messages would.
class PeerHasher {
public:
    virtual ~PeerHasher() = default;
    // Writes the 64-byte digest of data[0 .. size) to out; false on failure.
    virtual bool hash(const unsigned char *data, std::size_t size, unsigned char *out) = 0;
    // The same digest, with the data given in updates of `piece` bytes.
    virtual bool hash_in_pieces(const unsigned char *data, std::size_t size, std::size_t piece,
                                unsigned char *out) = 0;
};

struct Peer {
    std::string name;  // e.g. "openssl-sha512"
    std::unique_ptr<PeerHasher> (*make)();
};

// Every peer this build and this system provide; a peer whose algorithm the
// installed OpenSSL lacks is left out.
std::vector<Peer> available_peers();

// Versions of the peer libraries, for the report's context.
std::string peer_versions();

}  // namespace vakbench
