// SPDX-License-Identifier: MIT OR Apache-2.0
// CryptHash on messages of more than 2^32 and 2^35 bits, where a length kept
// in 32 bits (the bit count, or the byte count) would wrap.  The message is
// zero bytes ending in 64 patterned ones (MappedMessage).  Each digest is
// checked against the frozen answer of its width (long_known_answers()) and,
// past 2^32 bits, against the library's own state interface driven block by
// block with 64-bit counts and padded by the reference model.
//
// Skipped when VAK_TEST_SCALE is below 1 (runs under valgrind).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "known_answers.hpp"
#include "labels.hpp"
#include "library.hpp"
#include "util.hpp"
#include "vak_reference.hpp"

// Messages of 512 MiB and more: too long for a quick run, and under a sanitizer.
VAK_TEST_LABELS("slow");

namespace vaktest {
namespace {

// A read-only view of a long message: zero bytes, then long_message_tail().
// Every 2 MiB chunk before the tail's maps one shared zero-filled file, so even a
// 4 GiB message takes 4 MiB of memory; the chunks are mapped and populated
// up front, which is cheaper than a fault per page while hashing.
class MappedMessage {
public:
    static constexpr uint64_t kChunk = uint64_t{2} << 20;

    explicit MappedMessage(uint64_t databitlen) : nbytes_((databitlen + 7) / 8) {
        size_ = (nbytes_ + kChunk - 1) / kChunk * kChunk;
        void *p = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) return;
        base_ = static_cast<unsigned char *>(p);
        const Bytes tail = long_message_tail();
        const uint64_t own = (nbytes_ - tail.size()) / kChunk * kChunk;  // private from here on
        const int zeros = memfd_create("vak-zeros", MFD_CLOEXEC);
        bool ok = zeros >= 0 && ftruncate(zeros, kChunk) == 0;
        for (uint64_t at = 0; ok && at < own; at += kChunk)
            ok = mmap(base_ + at, kChunk, PROT_READ, MAP_SHARED | MAP_FIXED | MAP_POPULATE, zeros, 0) !=
                 MAP_FAILED;
        if (zeros >= 0) close(zeros);
        ok = ok && mmap(base_ + own, size_ - own, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED;
        if (ok) {
            std::memcpy(base_ + nbytes_ - tail.size(), tail.data(), tail.size());
            ok = mprotect(base_ + own, size_ - own, PROT_READ) == 0;
        }
        if (!ok) {
            munmap(base_, size_);
            base_ = nullptr;
        }
    }
    ~MappedMessage() {
        if (base_ != nullptr) munmap(base_, size_);
    }
    MappedMessage(const MappedMessage &) = delete;
    MappedMessage &operator=(const MappedMessage &) = delete;

    // nullptr when the mapping failed.
    const unsigned char *data() const { return base_; }
    uint64_t bytes() const { return nbytes_; }

private:
    uint64_t nbytes_, size_ = 0;
    unsigned char *base_ = nullptr;
};

// The hash through the library's state interface: whole blocks counted in
// 64 bits, the padded end built by the reference model from the bytes after
// the last whole block.
Bytes streamed_digest(const Library &lib, int hashbitlen, const unsigned char *msg, uint64_t databitlen) {
    const unsigned rate = rate_bytes(lib.width, hashbitlen);
    std::vector<unsigned char> state(lib.state_bytes), copy(lib.state_bytes);
    auto absorb = [&](const unsigned char *block) {
        lib.add_bytes(state.data(), block, 0, rate);
        copy = state;
        lib.permute_12rounds(state.data());
        for (unsigned i = 0; i < lib.state_bytes; ++i) state[i] ^= copy[i];
    };
    lib.initialize(state.data());
    const uint64_t blocks = databitlen / 8 / rate;
    for (uint64_t b = 0; b < blocks; ++b) absorb(msg + b * rate);
    const uint64_t done = blocks * rate;
    const auto padded = vakref::padded_message(rate, msg + done, databitlen - 8 * done);
    for (std::size_t at = 0; at < padded.size(); at += rate) absorb(padded.data() + at);

    Bytes out(static_cast<std::size_t>(hashbitlen) / 8);
    for (unsigned at = 0;;) {
        const unsigned n = std::min<unsigned>(rate, static_cast<unsigned>(out.size()) - at);
        lib.extract_bytes(state.data(), out.data() + at, 0, n);
        if ((at += n) == out.size()) return out;
        lib.permute_12rounds(state.data());
    }
}

constexpr uint64_t k2To32 = uint64_t{1} << 32;
constexpr uint64_t k2To35 = uint64_t{1} << 35;

// Checks the library against every frozen answer of its width whose length
// lies in [from, to) bits; past 2^32 bits also the state-interface path.
void check_long_answers(const Library &lib, uint64_t from, uint64_t to) {
    if (test_scale() < 1) GTEST_SKIP() << "long messages are left out at VAK_TEST_SCALE < 1";
    unsigned checked = 0;
    for (const LongKnownAnswer &c : long_known_answers()) {
        if (c.width != lib.width || c.databitlen < from || c.databitlen >= to) continue;
        const MappedMessage msg(c.databitlen);
        ASSERT_NE(msg.data(), nullptr) << "cannot map " << msg.bytes() << " bytes";
        Bytes got(static_cast<std::size_t>(c.hashbitlen) / 8);
        ASSERT_EQ(lib.crypt_hash(c.hashbitlen, msg.data(), c.databitlen, got.data()), 0);
        EXPECT_EQ(hex(got), c.digest) << c.hashbitlen << "-bit digest of " << c.databitlen << " bits";
        if (c.databitlen > k2To32 && c.databitlen < k2To35)
            EXPECT_EQ(hex(streamed_digest(lib, c.hashbitlen, msg.data(), c.databitlen)), c.digest)
                << "state interface, " << c.hashbitlen << "-bit digest of " << c.databitlen << " bits";
        ++checked;
    }
    EXPECT_GT(checked, 0u) << "no frozen answer for width " << lib.width;
}

// Just below and just past 2^32 bits (512 MiB), every library: a bit count
// kept in 32 bits wraps here.
class LongMessage : public LibraryTest {};

TEST_P(LongMessage, AroundTwoTo32Bits) { check_long_answers(*GetParam(), k2To32 - 4096, k2To32 + 4096); }

INSTANTIATE_TEST_SUITE_P(AllLibraries, LongMessage, ::testing::ValuesIn(all_libraries()),
                         [](const auto &info) { return row_name(info.param); });

// Past 2^35 bits (4 GiB): a byte count kept in 32 bits wraps here.  Each
// takes seconds, so it runs on one library per width and per way of taking
// whole blocks (block by block, or the absorb kernels): the last one in the
// table's order (portable, vector, kernel) that is not portable, the fastest
// as a rule.
class LongestMessage : public LibraryTest {};

std::vector<const Library *> one_library_per_block_path() {
    std::vector<const Library *> chosen;
    const auto &libs = runnable_libraries();
    for (auto it = libs.rbegin(); it != libs.rend(); ++it) {
        const Library *lib = *it;
        if (lib->portable()) continue;
        bool seen = false;
        for (const Library *c : chosen)
            seen = seen || (c->width == lib->width && c->absorbs_runs() == lib->absorbs_runs());
        if (!seen) chosen.push_back(lib);
    }
    return chosen;
}

TEST_P(LongestMessage, PastTwoTo35Bits) { check_long_answers(*GetParam(), k2To35, k2To35 + 4096); }

INSTANTIATE_TEST_SUITE_P(OnePerBlockPath, LongestMessage, ::testing::ValuesIn(one_library_per_block_path()),
                         [](const auto &info) { return row_name(info.param); });
#if !defined(__x86_64__)
// Off x86-64 the build has only the portable libraries, which LongMessage
// covers; the 4 GiB messages are for the vector block paths.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LongestMessage);
#endif

}  // namespace
}  // namespace vaktest
