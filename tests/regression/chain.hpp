// SPDX-License-Identifier: MIT OR Apache-2.0
// The chained digest recorded in the regression files (see README.md here).
//
// msg(0) is empty; d(n) = CryptHash(hashbitlen, msg(n), n bits); msg(n + 1)
// is ceil((n + 1) / 8) bytes, byte i = d(n)[i mod L] XOR (i div L) mod 256,
// with L = hashbitlen / 8.  So every message length 0 .. N bits is hashed
// once and each digest depends on all earlier ones.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vakregression {

// One CryptHash: (hashbitlen, data, databitlen, hashval) -> result.
using HashFn = std::function<int(int, const unsigned char *, uint64_t, unsigned char *)>;

constexpr uint64_t kLastBits = 4095;  // message lengths 0 .. 4095 bits
constexpr uint64_t kCheckpointEvery = 256;

inline bool is_checkpoint(uint64_t n) { return n % kCheckpointEvery == 0 || n == kLastBits; }

// Calls visit(n, d(n)) at every checkpoint with n <= last; false when a call
// returns non-zero.
inline bool chain(const HashFn &hash, int hashbitlen, uint64_t last,
                  const std::function<void(uint64_t, const std::vector<unsigned char> &)> &visit) {
    const std::size_t L = static_cast<std::size_t>(hashbitlen) / 8;
    std::vector<unsigned char> msg, digest(L);
    for (uint64_t n = 0; n <= last; ++n) {
        if (hash(hashbitlen, msg.data(), n, digest.data()) != 0) return false;
        if (is_checkpoint(n)) visit(n, digest);
        msg.resize(static_cast<std::size_t>((n + 1 + 7) / 8));
        for (std::size_t i = 0; i < msg.size(); ++i)
            msg[i] = static_cast<unsigned char>(digest[i % L] ^ (i / L));
    }
    return true;
}

inline std::string file_name(unsigned width, int hashbitlen) {
    return "vak" + std::to_string(width) + "-" + std::to_string(hashbitlen) + ".txt";
}

// Checkpoints of a file: n -> digest in hexadecimal.  Lines starting with '#'
// and blank lines are comments.
inline std::map<uint64_t, std::string> read_file(const std::string &path) {
    std::map<uint64_t, std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::stringstream ss(line);
        uint64_t n;
        std::string hex;
        if (ss >> n >> hex) out[n] = hex;
    }
    return out;
}

}  // namespace vakregression
