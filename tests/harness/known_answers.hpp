// SPDX-License-Identifier: MIT OR Apache-2.0
// The published answers of CryptHash and of the permutation, read from
// tests/data/known_answers.txt, the file the tool's tests read too (its
// header describes the lines).  A file that is missing or has a line that
// does not parse ends the program with a message naming the line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "util.hpp"

#ifndef VAK_SOURCE_DIR
#error "VAK_SOURCE_DIR must name the source tree"
#endif

namespace vaktest {

// CryptHash(hashbitlen, message, databitlen) begins with the bytes `leading`.
struct KnownAnswer {
    unsigned width;
    int hashbitlen;
    Bytes message;
    uint64_t databitlen;
    Bytes leading;
    std::string message_name;  // as in the file, e.g. "count:200"
};

// Permuting the all-zero state by the last `rounds` rounds gives a state that
// begins with `first16` and ends with `last8`.
struct ZeroStateAnswer {
    unsigned width;
    unsigned rounds;
    Bytes first16, last8;
};

// One round with `constant` on the all-zero state leaves `bytes` at `offset`.
struct OneRoundAnswer {
    unsigned width;
    uint64_t constant;
    unsigned offset;
    Bytes bytes;
};

namespace known_answers_detail {

struct Table {
    std::vector<KnownAnswer> digests;
    std::vector<ZeroStateAnswer> permutations;
    std::vector<OneRoundAnswer> rounds;
};

[[noreturn]] inline void fail(const std::string &where, const std::string &what) {
    std::fprintf(stderr, "%s: %s\n", where.c_str(), what.c_str());
    std::exit(2);
}

// Hex digits only, an even number of them.
inline bool is_hex(const std::string &s) {
    if (s.empty() || s.size() % 2 != 0) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

inline Bytes message_bytes(const std::string &name, const std::string &where) {
    if (name == "empty") return {};
    if (name.starts_with("hex:") && is_hex(name.substr(4))) return unhex(name.substr(4));
    if (name.starts_with("text:")) return Bytes(name.begin() + 5, name.end());
    if (name.starts_with("count:") && name.size() > 6 &&
        name.find_first_not_of("0123456789", 6) == std::string::npos) {
        Bytes m(std::stoul(name.substr(6)));
        for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<unsigned char>(i);
        return m;
    }
    fail(where, "unknown message " + name);
}

inline Table read(const std::string &path) {
    std::ifstream in(path);
    if (!in) fail(path, "cannot read the known answers");
    Table t;
    unsigned number = 0;
    for (std::string line; std::getline(in, line);) {
        const std::string where = path + ":" + std::to_string(++number);
        std::istringstream words(line);
        std::string kind;
        if (!(words >> kind) || kind.starts_with("#")) continue;
        std::string extra;
        if (kind == "digest") {
            KnownAnswer k{};
            std::string leading;
            if (!(words >> k.width >> k.hashbitlen >> k.message_name >> k.databitlen >> leading) ||
                (words >> extra) || !is_hex(leading))
                fail(where, "expected: digest WIDTH HASHBITLEN MESSAGE DATABITLEN HEX");
            k.message = message_bytes(k.message_name, where);
            if (k.databitlen > 8 * uint64_t{k.message.size()}) fail(where, "DATABITLEN beyond the message");
            k.leading = unhex(leading);
            t.digests.push_back(std::move(k));
        } else if (kind == "permute") {
            ZeroStateAnswer z{};
            std::string first16, last8;
            if (!(words >> z.width >> z.rounds >> first16 >> last8) || (words >> extra) || !is_hex(first16) ||
                !is_hex(last8) || first16.size() != 32 || last8.size() != 16)
                fail(where, "expected: permute WIDTH ROUNDS HEX16 HEX8");
            z.first16 = unhex(first16);
            z.last8 = unhex(last8);
            t.permutations.push_back(std::move(z));
        } else if (kind == "round") {
            OneRoundAnswer r{};
            std::string bytes;
            if (!(words >> r.width >> std::hex >> r.constant >> std::dec >> r.offset >> bytes) ||
                (words >> extra) || !is_hex(bytes) || r.offset + bytes.size() / 2 > r.width / 8)
                fail(where, "expected: round WIDTH CONSTANT OFFSET HEX, within the state");
            r.bytes = unhex(bytes);
            t.rounds.push_back(std::move(r));
        } else {
            fail(where, "unknown kind of answer " + kind);
        }
    }
    if (t.digests.empty() || t.permutations.empty()) fail(path, "no answers");
    return t;
}

inline const Table &table() {
    static const Table t = read(std::string(VAK_SOURCE_DIR) + "/tests/data/known_answers.txt");
    return t;
}

}  // namespace known_answers_detail

inline const std::vector<KnownAnswer> &known_answers() { return known_answers_detail::table().digests; }

inline const std::vector<ZeroStateAnswer> &zero_state_answers() {
    return known_answers_detail::table().permutations;
}

inline const std::vector<OneRoundAnswer> &one_round_answers() { return known_answers_detail::table().rounds; }

// The answer for `rounds` rounds of the width, which the file must hold.
inline const ZeroStateAnswer &zero_state_answer(unsigned width, unsigned rounds) {
    for (const ZeroStateAnswer &z : zero_state_answers())
        if (z.width == width && z.rounds == rounds) return z;
    known_answers_detail::fail("known answers", "no permute line for " + std::to_string(width) + " bits, " +
                                                    std::to_string(rounds) + " rounds");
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
