// The published CryptHash answers: the first 16 digest bytes of a few
// messages, for every width and digest size that has one.
#pragma once

#include <cstdint>
#include <vector>

#include "util.hpp"

namespace vaktest {

struct KnownAnswer {
    unsigned width;
    int hashbitlen;
    Bytes message;
    uint64_t databitlen;
    const char *first16;  // hex
};

// Bytes 0, 1, 2, ..., n - 1 (mod 256).
inline Bytes counting_message(std::size_t n) {
    Bytes m(n);
    for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<unsigned char>(i);
    return m;
}

inline const std::vector<KnownAnswer> &known_answers() {
    static const std::vector<KnownAnswer> table = {
        {1280, 512, {}, 0, "66b4c625fe1be01277c8c80787fe6cbd"},
        {1280, 768, {}, 0, "62813e3ab69438fe4ce200500517a7ca"},
        {1280, 1024, {}, 0, "93ebe4da4f15410be9b61484ff9d5dc4"},
        {1536, 512, {}, 0, "14bc2df684f9666b524194cbeae87016"},
        {1536, 768, {}, 0, "b429544e276a355f06bf8ed7e8c99687"},
        {1536, 1024, {}, 0, "5a91fcdf1a3e60784d3f164bfa457436"},
        // The three-bit message 1, 0, 1; the low five bits are ignored.
        {1280, 512, {0xA0}, 3, "7c2f295be1dcc740b0615d43b16dd867"},
        {1280, 512, {0xBF}, 3, "7c2f295be1dcc740b0615d43b16dd867"},
        // 200 bytes 0x00..0xC7: several whole blocks at every rate.
        {1280, 512, counting_message(200), 1600, "22e89533eaed28a6979613324cf5a73d"},
        {1280, 768, counting_message(200), 1600, "92c7a897b1747c99cc0994a26dfce864"},
        {1280, 1024, counting_message(200), 1600, "21cd5da18e1063065e4ef954ac1d4e3a"},
    };
    return table;
}

}  // namespace vaktest
