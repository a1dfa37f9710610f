// SPDX-License-Identifier: MIT OR Apache-2.0
// vak-reference-digest ALGORITHM [BITS]: the digest of standard input (or of
// its first BITS bits) computed by the plain reference model, in lowercase
// hex.  The oracle the tool's tests compare vaksum's output with.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vak_reference.hpp"

int main(int argc, char **argv) {
    unsigned width = 0;
    int bits = 0;
    if (argc < 2 || argc > 3 || std::sscanf(argv[1], "vak%u-%d", &width, &bits) != 2) {
        std::fprintf(stderr, "usage: vak-reference-digest vakWIDTH-BITS [MESSAGE-BITS] < input\n");
        return 2;
    }
    std::vector<uint8_t> data;
    uint8_t chunk[1 << 16];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0;)
        data.insert(data.end(), chunk, chunk + n);
    uint64_t databitlen = uint64_t{data.size()} * 8;
    if (argc == 3) {
        databitlen = std::strtoull(argv[2], nullptr, 10);
        if ((databitlen + 7) / 8 > data.size()) {
            std::fprintf(stderr, "vak-reference-digest: input shorter than %s bits\n", argv[2]);
            return 2;
        }
    }
    uint8_t digest[128];
    if (vakref::crypt_hash(width, bits, data.data(), databitlen, digest) != 0) {
        std::fprintf(stderr, "vak-reference-digest: refused %s\n", argv[1]);
        return 2;
    }
    for (int i = 0; i < bits / 8; ++i) std::printf("%02x", digest[i]);
    std::printf("\n");
    return 0;
}
