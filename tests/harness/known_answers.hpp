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

// Messages longer than 2^32 bits: zero bytes up to the last 64, which are
// long_message_tail(); the whole digest, frozen from the portable library
// once every library of its width gave the same.
struct LongKnownAnswer {
    unsigned width;
    int hashbitlen;
    uint64_t databitlen;
    const char *digest;  // hex
};

inline Bytes long_message_tail() {
    Bytes t(64);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<unsigned char>(0x5A + 37 * i);
    return t;
}

inline const std::vector<LongKnownAnswer> &long_known_answers() {
    static const std::vector<LongKnownAnswer> table = {
        {1280, 512, (uint64_t{1} << 32) - 3,
         "d6395c79970ea0247a85e9be8e22a7a92d86543bf6c6351730b7473e7654a6e2"
         "298c2fc157d61f237eb145264cca7d8e8632e4f574e31cc055193cf05710d847"},
        {1280, 512, (uint64_t{1} << 32) + 8 * 37 + 5,
         "79328559acc257df0bf7e05c7cbc77296b8443803fca42541e22bd43d0791e1a"
         "958e6e33213517f7e5f08c84a5875c8e52ac1cdc99401cff03e1ad1f8dd6743a"},
        {1280, 512, (uint64_t{1} << 35) + 8 * 37 + 5,
         "f22b0bc61eeace492d67ca3a5a7085e4bb157c86d09cf29f0ea3b08e2eae03c8"
         "43c42b84ed2dd9417086dc054cc41414e45b8f03865f81038632d8dd93a1eef0"},
        {1536, 512, (uint64_t{1} << 32) - 3,
         "68f296ef2d139e447b9143c4c4e0af06aa3c6fec75a9a89f19aa1ffbec27111b"
         "9db02d083bdde4279fb1bcfbf7e48796fa81502268e8262cc9ecba24b1f0be6e"},
        {1536, 512, (uint64_t{1} << 32) + 8 * 37 + 5,
         "346508c359b4035dc7fb681909f6cc6bccfa7828ed560b4c6222155bb18708b7"
         "4faf287c37a4a906ce4208cd7796ddb29ffd53d9703c68e0f731b2b3ecc31cd1"},
        {1536, 512, (uint64_t{1} << 35) + 8 * 37 + 5,
         "dcb83f8ecbf367211500ea6d25d6da2fd8e73d0c7669fed9233ac53870b835ef"
         "19b9a1f3025dbbc6e091b74d03cefea44b3ce5c330a7a0f986aecb6476cf69e7"},
    };
    return table;
}

}  // namespace vaktest
