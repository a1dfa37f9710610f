// SPDX-License-Identifier: MIT OR Apache-2.0
#include "self_test.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vak/hash.h"

namespace vaksum {
namespace {

// Runs a built-in table of known digests against each libvak implementation that is available
// here. self_test() turns the table into cases once, then selects the implementations in turn and
// lets failures() hash the cases three ways: in one call, streamed in pieces and in a batch. The
// selection is state held by the library, not an argument, so it has to come before the hashing it
// is meant to test. Only the leading bytes given in the table are compared.
struct KnownAnswer {
    unsigned width;
    int bits;
    const char *message;  // "empty", "hex:BYTES" or "count:N" (the bytes 0, 1, 2, ... mod 256)
    uint64_t databitlen;
    const char *leading;  // the digest begins with these bytes, in hex
};

constexpr KnownAnswer kAnswers[] = {
#include "vaksum_known_answers.inc"
};

// Setting bit 0x20 folds upper case to lower, so 'B' gives 'b' - 'a' + 10 = 11. Nothing rejects
// other characters, so the table must hold hex digits only.
int nibble(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

std::vector<unsigned char> unhex(const char *hex) {
    std::vector<unsigned char> out;
    // Takes two digits at a time, so an odd last digit is dropped: "0aF" gives the single byte
    // 0x0a.
    for (; hex[0] && hex[1]; hex += 2)
        out.push_back(static_cast<unsigned char>(16 * nibble(hex[0]) + nibble(hex[1])));
    return out;
}

std::vector<unsigned char> message_bytes(const char *name) {
    if (std::strncmp(name, "hex:", 4) == 0) return unhex(name + 4);
    std::vector<unsigned char> m;
    if (std::strncmp(name, "count:", 6) == 0) {
        m.resize(std::strtoul(name + 6, nullptr, 10));
        for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<unsigned char>(i);
    }
    return m;
}

struct Case {
    vak_algorithm alg;
    std::size_t digest_bytes;
    std::vector<unsigned char> message;
    // The length that is hashed, in bits; message must hold at least nbits / 8 bytes, rounded up,
    // and may be longer.
    uint64_t nbits;
    std::vector<unsigned char> leading;
    std::string what;  // e.g. "vak1280-512 count:200"
};

// A prefix longer than the digest fails before memcmp could read past it; an empty one matches
// every digest.
bool begins_with(const unsigned char *digest, const Case &c) {
    return c.leading.size() <= c.digest_bytes && std::memcmp(digest, c.leading.data(), c.leading.size()) == 0;
}

// The message streamed: whole bytes in pieces of 1, 2, 3, ... bytes, then
// the bits of a last, partial byte.
bool streamed(const Case &c, unsigned char *digest) {
    vak_hasher h;
    if (vak_hasher_init(&h, c.alg) != VAK_OK) return false;
    const uint64_t whole = c.nbits / 8;
    uint64_t at = 0;
    for (uint64_t piece = 1; at < whole; at += piece, ++piece) {
        // Cuts the last piece to what is left: 8 whole bytes go in as 1, 2, 3 and 2. The step then
        // takes at past whole, which ends the loop, so the partial byte below is found at whole,
        // not at.
        const uint64_t n = piece < whole - at ? piece : whole - at;
        if (vak_hasher_update(&h, c.message.data() + at, static_cast<size_t>(n)) != VAK_OK) return false;
    }
    if (c.nbits % 8 != 0 && vak_hasher_update_bits(&h, c.message.data() + whole, c.nbits % 8) != VAK_OK)
        return false;
    return vak_hasher_final(&h, digest, c.digest_bytes) == VAK_OK;
}

// Names the cases of the code path in force that do not match; returns how
// many did.
std::size_t failures(const std::vector<Case> &cases, std::string &report) {
    std::size_t failed = 0;
    // Counts failed checks rather than cases, so one case can add three; failed++ also leaves out
    // the comma before the first.
    auto fail = [&](const Case &c, const char *how) {
        report += std::string(failed++ ? ", " : "") + c.what + " (" + how + ")";
    };
    unsigned char digest[VAK_MAX_DIGEST_BYTES];
    for (const Case &c : cases) {
        const bool one_shot =
            vak_hash_bits(c.alg, c.message.data(), c.nbits, digest, c.digest_bytes) == VAK_OK &&
            begins_with(digest, c);
        if (!one_shot) fail(c, "one call");
        // digest still holds the one-call result, so streamed() has to succeed before the bytes
        // are compared, or a failed call could pass on the old ones.
        if (!streamed(c, digest) || !begins_with(digest, c)) fail(c, "streamed");
    }
    // Each algorithm's messages in one batch, every message nine times over
    // so that the lanes of a vector path are all filled and refilled.
    constexpr std::size_t kCopies = 9;
    for (int alg = VAK1280_512; alg <= VAK1536_1024; ++alg) {
        std::vector<const Case *> batch;
        for (const Case &c : cases)
            if (c.alg == alg)
                for (std::size_t k = 0; k < kCopies; ++k) batch.push_back(&c);
        if (batch.empty()) continue;
        std::vector<const void *> messages;
        std::vector<uint64_t> nbits;
        for (const Case *c : batch) {
            messages.push_back(c->message.data());
            nbits.push_back(c->nbits);
        }
        const std::size_t size = batch[0]->digest_bytes;
        std::vector<unsigned char> digests(batch.size() * size);
        const int rc = vak_hash_many_bits(static_cast<vak_algorithm>(alg), batch.size(), messages.data(),
                                          nbits.data(), digests.data(), size);
        // The copies of a case are neighbours, so its digests are i to i + 8; the third case of
        // the batch starts at 18. One bad copy fails the case, which is reported once, and an
        // error from the call fails each case.
        for (std::size_t i = 0; i < batch.size(); i += kCopies) {
            bool ok = rc == VAK_OK;
            for (std::size_t k = 0; k < kCopies && ok; ++k)
                ok = begins_with(digests.data() + (i + k) * size, *batch[i]);
            if (!ok) fail(*batch[i], "in a batch");
        }
    }
    return failed;
}

std::vector<Case> known_cases() {
    std::vector<Case> cases;
    for (const KnownAnswer &k : kAnswers) {
        Case c;
        const std::string name = "vak" + std::to_string(k.width) + "-" + std::to_string(k.bits);
        if (vak_algorithm_from_name(name.c_str(), &c.alg) != VAK_OK) {
            std::fprintf(stderr, "vaksum: self-test: no algorithm %s\n", name.c_str());
            std::exit(EXIT_FAILURE);
        }
        c.digest_bytes = vak_digest_size(c.alg);
        c.message = message_bytes(k.message);
        c.message.push_back(0);  // so that data() is never NULL
        c.nbits = k.databitlen;
        c.leading = unhex(k.leading);
        c.what =
            name + " " + k.message + (k.databitlen % 8 ? " (" + std::to_string(k.databitlen) + " bits)" : "");
        cases.push_back(std::move(c));
    }
    return cases;
}

}  // namespace

bool self_test() {
    const std::vector<Case> cases = known_cases();
    bool all = true;
    for (std::size_t i = 0; const char *path = vak_implementation_name(i); ++i) {
        // A skipped path leaves the result as it is; only a path that cannot be selected or does
        // not match makes it false.
        if (vak_implementation_available(path) != 1) {
            std::printf("%s: not run, this processor cannot run it\n", path);
            continue;
        }
        std::string report;
        std::size_t failed = 0;
        if (vak_select_implementation(path) != VAK_OK) {
            failed = 1;
            report = "cannot be chosen";
        } else {
            failed = failures(cases, report);
        }
        if (failed == 0) {
            std::printf("%s: OK, %zu known answers, each in one call, streamed and in a batch\n", path,
                        cases.size());
        } else {
            std::printf("%s: FAILED: %s\n", path, report.c_str());
            all = false;
        }
    }
    (void)vak_select_implementation("auto");
    return all;
}

}  // namespace vaksum
