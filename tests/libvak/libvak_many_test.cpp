// SPDX-License-Identifier: MIT OR Apache-2.0
// vak_hash_many and vak_hash_many_bits on every code path (8 AVX-512 lanes,
// 4 AVX2 lanes, one at a time), every algorithm: batches of mixed lengths
// against the reference model, counts that are not multiples of the lane
// width, lanes refilled and handed back to the one-message path, messages at
// odd addresses and digests written exactly in place.  Also the lane-sliced
// rounds on one message (the uint64_t word) against the reference model.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "labels.hpp"
#include "processor.hpp"
#include "util.hpp"
#include "vak/hash.h"
#include "libvak/many/rounds1280.hpp"
#include "libvak/many/rounds1536.hpp"
#include "vak_reference.hpp"

VAK_TEST_LABELS("fast sanitizer-safe");

namespace vaktest {
namespace {

constexpr vak_algorithm kAlgorithms[] = {VAK1280_512, VAK1280_768, VAK1280_1024,
                                         VAK1536_512, VAK1536_768, VAK1536_1024};

unsigned width_of(vak_algorithm alg) { return alg <= VAK1280_1024 ? 1280 : 1536; }

// A code path and what it must give: the lanes side by side and the
// instruction set it needs (processor.hpp).
struct Path {
    const char *name;
    size_t lanes;
    const char *needs;
};
constexpr Path kPaths[] = {{"avx512", 8, "avx512"},
                           {"avx2", 4, "avx2"},
                           {"kernel", 4, "avx2"},
                           {"kernel-absorb", 4, "avx2"},
                           {"plain", 1, "baseline"}};

void PrintTo(const Path &p, std::ostream *os) { *os << p.name; }

// The reference digest of nbits bits at m.
Bytes reference(vak_algorithm alg, const unsigned char *m, uint64_t nbits) {
    Bytes out(vak_digest_size(alg));
    EXPECT_EQ(vakref::crypt_hash(width_of(alg), static_cast<int>(8 * out.size()), m, nbits, out.data()), 0);
    return out;
}

// A batch: the messages packed in one buffer at an odd offset, so most start
// at odd addresses; lengths in bits.
struct Batch {
    Bytes buffer;
    std::vector<const void *> messages;
    std::vector<uint64_t> nbits;
    std::vector<size_t> nbytes;  // whole bytes of each (bits rounded up)

    Batch(std::mt19937_64 &rng, const std::vector<uint64_t> &bits) : nbits(bits) {
        size_t total = 1;
        for (uint64_t n : bits) total += (n + 7) / 8;
        buffer = random_bytes(rng, total);
        size_t at = 1;
        for (uint64_t n : bits) {
            messages.push_back(n == 0 && rng() % 2 ? nullptr : buffer.data() + at);
            nbytes.push_back((n + 7) / 8);
            at += (n + 7) / 8;
        }
    }
    size_t count() const { return nbits.size(); }
};

// Guard bytes around the digests: only the count * outlen bytes between them
// may change.
constexpr size_t kGuard = 64;
constexpr unsigned char kFill = 0xA5;

class LibvakMany : public ::testing::TestWithParam<std::tuple<Path, vak_algorithm>> {
protected:
    void SetUp() override {
        const Path &p = path();
        if (!processor_runs(p.needs))
            GTEST_SKIP() << "this processor lacks " << p.needs << ", which the " << p.name << " path needs";
        ASSERT_EQ(vak_select_implementation(p.name), VAK_OK);
    }
    void TearDown() override { EXPECT_EQ(vak_select_implementation("auto"), VAK_OK); }
    const Path &path() const { return std::get<0>(GetParam()); }
    vak_algorithm alg() const { return std::get<1>(GetParam()); }
    uint64_t rate_bits() const { return 8 * uint64_t{vak_block_size(alg())}; }

    // Hashes the batch both ways (bits; whole bytes when every length is)
    // and compares each digest with the reference model's.
    void check(const Batch &b, const std::string &what) {
        const size_t d = vak_digest_size(alg());
        Bytes out(b.count() * d + 2 * kGuard, kFill);
        ASSERT_EQ(vak_hash_many_bits(alg(), b.count(), b.messages.data(), b.nbits.data(), out.data() + kGuard,
                                     d),
                  VAK_OK)
            << what;
        const bool whole_bytes =
            std::all_of(b.nbits.begin(), b.nbits.end(), [](uint64_t n) { return n % 8 == 0; });
        Bytes out_bytes(out.size(), kFill);
        if (whole_bytes)
            ASSERT_EQ(vak_hash_many(alg(), b.count(), b.messages.data(), b.nbytes.data(),
                                    out_bytes.data() + kGuard, d),
                      VAK_OK)
                << what;
        for (size_t i = 0; i < b.count(); ++i) {
            const Bytes want =
                reference(alg(), static_cast<const unsigned char *>(b.messages[i]), b.nbits[i]);
            EXPECT_EQ(hex(out.data() + kGuard + i * d, d), hex(want))
                << what << ": message " << i << ", " << b.nbits[i] << " bits";
            if (whole_bytes)
                EXPECT_EQ(hex(out_bytes.data() + kGuard + i * d, d), hex(want))
                    << what << ": message " << i << ", " << b.nbytes[i] << " bytes";
        }
        for (const Bytes *o : {&out, &out_bytes}) {
            EXPECT_EQ(std::count(o->begin(), o->begin() + kGuard, kFill), static_cast<long>(kGuard)) << what;
            EXPECT_EQ(std::count(o->end() - kGuard, o->end(), kFill), static_cast<long>(kGuard)) << what;
        }
    }
};

TEST_P(LibvakMany, LanesOfThePath) { EXPECT_EQ(vak_hash_many_lanes(alg()), path().lanes); }

// Every length that moves the padding (0, 1 bit, rate - 4 .. rate + 8 bits,
// several blocks) in one batch, at counts around the lane widths, the
// lengths dealt out in another order for each count.
TEST_P(LibvakMany, MixedLengthsMatchTheReference) {
    std::mt19937_64 rng(2100 + alg());
    const uint64_t r = rate_bits();
    const std::vector<uint64_t> lengths = {0,         1,     7,          8,       r - 4, r - 3,
                                           r - 2,     r - 1, r,          r + 1,   r + 8, 2 * r - 1,
                                           3 * r + 5, 5 * r, 9 * r + 17, 4096 * 8};
    for (size_t count : {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 33}) {
        std::vector<uint64_t> bits;
        for (size_t i = 0; i < count; ++i) bits.push_back(lengths[rng() % lengths.size()]);
        check(Batch(rng, bits), std::to_string(count) + " messages");
    }
}

// Long and short messages mixed, so that lanes are refilled while others
// run on, and a lone long message is left when the rest are done.
TEST_P(LibvakMany, LanesRefilledAndHandedBack) {
    std::mt19937_64 rng(2200 + alg());
    const uint64_t r = rate_bits();
    // Two padded blocks (the padding bits end in the second at another
    // place each time), then every whole-byte tail, longest first, alone
    // and after a block: each lane's padded blocks are built again where
    // longer ones were.
    std::vector<uint64_t> tails;
    for (uint64_t left : {1, 2, 3})
        for (int i = 0; i < 8; ++i) tails.push_back(r - left);
    for (uint64_t k = r / 8; k-- > 0;) {
        tails.push_back(8 * k);
        tails.push_back(r + 8 * k + 3);
    }
    const std::vector<std::pair<std::string, std::vector<uint64_t>>> batches = {
        {"two padded blocks, then every tail length", tails},
        // A long message entering a lane after the others have finished.
        {"eight short, one long", {8, 8, 8, 8, 8, 8, 8, 8, 40 * r + 3}},
        {"one long first", {60 * r, 0, 8, r, 2 * r, 16, r - 1, 24, 3 * r, 8, 8, r + 1}},
        {"two long among short", {8, 30 * r + 1, 8, 8, 8, 8, 25 * r, 8, 8, 8, 8, 8, 8, 8}},
        {"random, up to 40 blocks", {}},
    };
    for (auto [what, bits] : batches) {
        if (bits.empty())
            for (int i = 0; i < 41; ++i) bits.push_back(rng() % (40 * r));
        check(Batch(rng, bits), what);
    }
}

// Every length below a block, in bits, then in whole bytes: most take one
// step (their blocks put together in registers, a lane width at a time),
// and those whose padding crosses a word or the block go through the lanes
// between them.
TEST_P(LibvakMany, EveryLengthBelowABlock) {
    std::mt19937_64 rng(2400 + alg());
    std::vector<uint64_t> bits(rate_bits()), bytes;
    std::iota(bits.begin(), bits.end(), 0);
    for (uint64_t n = 0; n < rate_bits(); n += 8) bytes.push_back(n);
    check(Batch(rng, bits), "every bit length below a block");
    check(Batch(rng, bytes), "every byte length below a block");
}

// A message and a digest buffer at every offset from an aligned address.
TEST_P(LibvakMany, OddAddresses) {
    std::mt19937_64 rng(2300 + alg());
    const size_t d = vak_digest_size(alg());
    const Bytes data = random_bytes(rng, 4 * vak_block_size(alg()) + 64);
    for (size_t offset = 0; offset < 8; ++offset) {
        std::vector<const void *> msgs;
        std::vector<size_t> lens;
        for (size_t i = 0; i < 11; ++i) {
            msgs.push_back(data.data() + offset + i);
            lens.push_back(3 * vak_block_size(alg()) + i);
        }
        alignas(64) unsigned char out[11 * VAK_MAX_DIGEST_BYTES + 16];
        ASSERT_EQ(vak_hash_many(alg(), msgs.size(), msgs.data(), lens.data(), out + offset, d), VAK_OK);
        for (size_t i = 0; i < msgs.size(); ++i)
            EXPECT_EQ(hex(out + offset + i * d, d),
                      hex(reference(alg(), data.data() + offset + i, 8 * uint64_t{lens[i]})))
                << "offset " << offset << ", message " << i;
    }
}

std::string path_and_algorithm(const ::testing::TestParamInfo<std::tuple<Path, vak_algorithm>> &info) {
    std::string n =
        std::string(std::get<0>(info.param).name) + "_" + vak_algorithm_name(std::get<1>(info.param));
    for (char &c : n)
        if (c == '-') c = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(, LibvakMany,
                         ::testing::Combine(::testing::ValuesIn(kPaths), ::testing::ValuesIn(kAlgorithms)),
                         path_and_algorithm);

// vak_hash_many's overlaps, on every path: arrays inside the digests are
// refused, a message that shares bytes with another's digest is refused,
// and a message laid exactly under its own digest is hashed right.
TEST_P(LibvakMany, OverlapsRefusedOrRight) {
    std::mt19937_64 rng(2500 + alg());
    const size_t d = vak_digest_size(alg()), count = 2 * path().lanes + 3;
    // One buffer for everything; count digests at its start.
    Bytes buf = random_bytes(rng, count * d + 4096);
    unsigned char *digests = buf.data();
    std::vector<const void *> msgs(count);
    std::vector<size_t> lens(count);
    std::vector<uint64_t> bits(count);
    auto reset = [&] {
        for (size_t i = 0; i < count; ++i) {
            msgs[i] = buf.data() + count * d + 64 * i;
            lens[i] = 64 + i;
            bits[i] = 8 * lens[i] - i % 8;
        }
    };
    struct Case {
        const char *what;
        std::function<void()> lay;
        bool bits;
    };
    const std::vector<Case> cases = {
        {"lengths inside the digests", [&] { std::memcpy(digests + d, lens.data(), count * sizeof(size_t)); },
         false},
        {"bit lengths inside the digests",
         [&] { std::memcpy(digests + d, bits.data(), count * sizeof(uint64_t)); }, true},
        {"message array inside the digests",
         [&] { std::memcpy(digests + 8, msgs.data(), count * sizeof(void *)); }, false},
        {"a message over a later digest", [&] { msgs[0] = digests + (count - 1) * d; }, false},
        {"a message over an earlier digest", [&] { msgs[count - 1] = digests + d / 2; }, true},
        {"a message from its own digest into the next",
         [&] {
             msgs[1] = digests + d;
             lens[1] = d + 1;
             bits[1] = 8 * d + 1;
         },
         false},
    };
    for (const Case &c : cases) {
        reset();
        c.lay();
        // Where the arrays are, as laid.
        const void *const *m = msgs.data();
        const size_t *n = lens.data();
        const uint64_t *b = bits.data();
        if (std::string(c.what).starts_with("lengths")) n = reinterpret_cast<const size_t *>(digests + d);
        if (std::string(c.what).starts_with("bit lengths"))
            b = reinterpret_cast<const uint64_t *>(digests + d);
        if (std::string(c.what).starts_with("message array"))
            m = reinterpret_cast<const void *const *>(digests + 8);
        const Bytes before = buf;
        const int rc = c.bits ? vak_hash_many_bits(alg(), count, m, b, digests, d)
                              : vak_hash_many(alg(), count, m, n, digests, d);
        EXPECT_EQ(rc, VAK_E_OVERLAP) << c.what;
        EXPECT_TRUE(buf == before) << c.what << ": a refused call wrote";
    }
    // Every message exactly under its own digest, or inside it: right.
    for (const bool bit_lengths : {false, true}) {
        reset();
        std::vector<Bytes> want;
        for (size_t i = 0; i < count; ++i) {
            msgs[i] = digests + i * d + i % 3;
            lens[i] = d - i % 3 - (i % 2);
            bits[i] = 8 * lens[i] - (i % 5 == 1);
            want.push_back(reference(alg(), digests + i * d + i % 3, bit_lengths ? bits[i] : 8 * lens[i]));
        }
        ASSERT_EQ(bit_lengths ? vak_hash_many_bits(alg(), count, msgs.data(), bits.data(), digests, d)
                              : vak_hash_many(alg(), count, msgs.data(), lens.data(), digests, d),
                  VAK_OK);
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(hex(digests + i * d, d), hex(want[i])) << "message " << i << " under its digest";
    }
}

// vak_hasher_update_many and vak_hasher_final_many on every code path, all
// six algorithms mixed in each call.
class LibvakHashers : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override {
        if (!processor_runs(GetParam().needs)) GTEST_SKIP() << "this processor lacks " << GetParam().needs;
        ASSERT_EQ(vak_select_implementation(GetParam().name), VAK_OK);
    }
    void TearDown() override { EXPECT_EQ(vak_select_implementation("auto"), VAK_OK); }

    // A stream: its hasher, fed by the many-hasher calls; a twin fed the
    // same pieces one at a time; all it was given, for the reference.
    struct Stream {
        vak_algorithm alg;
        vak_hasher h, twin;
        Bytes message;
        uint64_t extra_bits = 0;  // of a last partial byte given before final
    };

    static std::vector<Stream> streams(size_t per_algorithm) {
        std::vector<Stream> out;
        for (size_t i = 0; i < per_algorithm; ++i)
            for (vak_algorithm alg : kAlgorithms) {
                Stream s{alg, {}, {}, {}};
                EXPECT_EQ(vak_hasher_init(&s.h, alg), VAK_OK);
                EXPECT_EQ(vak_hasher_init(&s.twin, alg), VAK_OK);
                out.push_back(s);
            }
        return out;
    }
};

// Pieces of 0, 1, rate - 1, rate, rate + 1 bytes and long ones mixed in
// each call, to hashers that enter with 0 .. rate - 1 bytes buffered, over
// several calls: each hasher ends byte for byte as its twin fed by
// vak_hasher_update, and final_many gives the reference digests (some
// after a last partial byte).
TEST_P(LibvakHashers, UpdateAndFinalMatchOneAtATime) {
    std::mt19937_64 rng(2600);
    // More hashers than lanes of every algorithm, so lanes are refilled.
    std::vector<Stream> ss = streams(GetParam().lanes + 2);
    const Bytes pool = random_bytes(rng, 1 << 16);
    auto piece = [&](size_t rate) -> size_t {
        const size_t kinds[] = {0,
                                1,
                                rate - 1,
                                rate,
                                rate + 1,
                                2 * rate - 1,
                                3000 + rng() % 9000,
                                rng() % (4 * rate),
                                40 * rate + rng() % rate};
        return kinds[rng() % (sizeof kinds / sizeof kinds[0])];
    };
    for (int call = 0; call < 6; ++call) {
        std::vector<vak_hasher *> hs;
        std::vector<const void *> data;
        std::vector<size_t> n;
        // A random order; some hashers left out of some calls.
        std::vector<size_t> order(ss.size());
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), rng);
        for (size_t k : order) {
            if (rng() % 8 == 0) continue;
            Stream &s = ss[k];
            const size_t len = piece(vak_block_size(s.alg));
            const unsigned char *p = pool.data() + rng() % (pool.size() - len);
            hs.push_back(&s.h);
            data.push_back(len == 0 && rng() % 2 ? nullptr : p);
            n.push_back(len);
            ASSERT_EQ(vak_hasher_update(&s.twin, data.back(), len), VAK_OK);
            s.message.insert(s.message.end(), p, p + len);
        }
        ASSERT_EQ(vak_hasher_update_many(hs.data(), hs.size(), data.data(), n.data()), VAK_OK)
            << "call " << call;
        for (const Stream &s : ss)
            ASSERT_EQ(std::memcmp(&s.h, &s.twin, sizeof s.h), 0)
                << "call " << call << ": a " << vak_algorithm_name(s.alg) << " hasher differs from its twin";
    }
    // A last partial byte for some.
    for (size_t k = 0; k < ss.size(); k += 3) {
        Stream &s = ss[k];
        const unsigned char last = static_cast<unsigned char>(rng());
        s.extra_bits = 1 + k % 7;
        ASSERT_EQ(vak_hasher_update_bits(&s.h, &last, s.extra_bits), VAK_OK);
        ASSERT_EQ(vak_hasher_update_bits(&s.twin, &last, s.extra_bits), VAK_OK);
        s.message.push_back(last);
    }
    // final_many per digest size, the algorithms of that size mixed.
    for (size_t d : {64, 96, 128}) {
        std::vector<vak_hasher *> hs;
        std::vector<Stream *> which;
        for (Stream &s : ss)
            if (vak_digest_size(s.alg) == d) {
                hs.push_back(&s.h);
                which.push_back(&s);
            }
        Bytes out(hs.size() * d);
        ASSERT_EQ(vak_hasher_final_many(hs.data(), hs.size(), out.data(), d), VAK_OK);
        for (size_t i = 0; i < hs.size(); ++i) {
            Stream &s = *which[i];
            const uint64_t nbits = 8 * uint64_t{s.message.size()} - (s.extra_bits ? 8 - s.extra_bits : 0);
            EXPECT_EQ(hex(out.data() + i * d, d), hex(reference(s.alg, s.message.data(), nbits)))
                << vak_algorithm_name(s.alg) << ", " << nbits << " bits";
            Bytes twin(d);
            ASSERT_EQ(vak_hasher_final(&s.twin, twin.data(), d), VAK_OK);
            EXPECT_EQ(hex(out.data() + i * d, d), hex(twin));
            EXPECT_EQ(std::memcmp(&s.h, &s.twin, sizeof s.h), 0) << "a finished hasher differs from its twin";
        }
    }
}

// Every refusal leaves every hasher and the digest buffer as they were.
TEST_P(LibvakHashers, RefusalsChangeNothing) {
    std::mt19937_64 rng(2700);
    std::vector<Stream> ss = streams(2);
    const Bytes pool = random_bytes(rng, 4096);
    // Every hasher with some bytes buffered.
    for (Stream &s : ss) ASSERT_EQ(vak_hasher_update(&s.h, pool.data(), 5 + rng() % 200), VAK_OK);
    const size_t count = ss.size();
    std::vector<vak_hasher *> hs;
    std::vector<const void *> data;
    std::vector<size_t> n;
    std::vector<vak_hasher *> h512;  // the 512-bit ones, for final
    for (Stream &s : ss) {
        hs.push_back(&s.h);
        data.push_back(pool.data() + rng() % 1024);
        n.push_back(1000 + rng() % 2000);
        if (vak_digest_size(s.alg) == 64) h512.push_back(&s.h);
    }
    Bytes digests(count * VAK_MAX_DIGEST_BYTES + 64, 0xA5);
    // Hashers the update refuses: one wiped, one finished.
    vak_hasher spare, done;
    ASSERT_EQ(vak_hasher_init(&spare, VAK1280_512), VAK_OK);
    vak_hasher_wipe(&spare);
    ASSERT_EQ(vak_hasher_init(&done, VAK1280_512), VAK_OK);
    {
        unsigned char out[64];
        ASSERT_EQ(vak_hasher_final(&done, out, sizeof out), VAK_OK);
    }
    vak_hasher *partial = &ss[1].h;  // given a partial byte in its case
    // The data array laid in the unused end of a hasher's tail.
    auto *inside = reinterpret_cast<const void **>(reinterpret_cast<unsigned char *>(&ss[0].h) + 336);

    // The data array and the 512-bit hasher array laid where the cases
    // that refuse them want them: in the unused end of a hasher's tail and
    // inside the digests.
    std::memcpy(inside, data.data(), 4 * sizeof(void *));
    std::memcpy(digests.data() + 64, h512.data(), h512.size() * sizeof(void *));
    struct Case {
        const char *what;
        int want;
        std::function<int()> call;
        std::function<void()> undo = [] {};
    };
    const std::vector<Case> cases = {
        {"update: NULL hasher array", VAK_E_NULL,
         [&] { return vak_hasher_update_many(nullptr, count, data.data(), n.data()); }},
        {"update: NULL data array", VAK_E_NULL,
         [&] { return vak_hasher_update_many(hs.data(), count, nullptr, n.data()); }},
        {"update: NULL length array", VAK_E_NULL,
         [&] { return vak_hasher_update_many(hs.data(), count, data.data(), nullptr); }},
        {"update: a NULL hasher", VAK_E_NULL,
         [&] {
             hs[count - 1] = nullptr;
             return vak_hasher_update_many(hs.data(), count, data.data(), n.data());
         },
         [&] { hs[count - 1] = &ss[count - 1].h; }},
        {"update: NULL data of non-zero length", VAK_E_NULL,
         [&] {
             data[count / 2] = nullptr;
             return vak_hasher_update_many(hs.data(), count, data.data(), n.data());
         },
         [&] { data[count / 2] = pool.data(); }},
        {"update: a hasher never initialised", VAK_E_STATE,
         [&] {
             hs[2] = &spare;
             return vak_hasher_update_many(hs.data(), count, data.data(), n.data());
         },
         [&] { hs[2] = &ss[2].h; }},
        {"update: a finished hasher", VAK_E_STATE,
         [&] {
             hs[3] = &done;
             return vak_hasher_update_many(hs.data(), count, data.data(), n.data());
         },
         [&] { hs[3] = &ss[3].h; }},
        {"update: a hasher after a partial byte", VAK_E_STATE,
         [&] { return vak_hasher_update_many(hs.data(), count, data.data(), n.data()); }},
        {"update: the same hasher twice", VAK_E_OVERLAP,
         [&] {
             hs[count - 1] = hs[0];
             return vak_hasher_update_many(hs.data(), count, data.data(), n.data());
         },
         [&] { hs[count - 1] = &ss[count - 1].h; }},
        {"update: a piece inside its own hasher", VAK_E_OVERLAP,
         [&] {
             data[4] = reinterpret_cast<unsigned char *>(hs[4]) + 100;
             n[4] = 10;
             return vak_hasher_update_many(hs.data(), count, data.data(), n.data());
         },
         [&] {
             data[4] = pool.data();
             n[4] = 1000;
         }},
        {"update: a piece over another hasher", VAK_E_OVERLAP,
         [&] {
             data[0] = reinterpret_cast<unsigned char *>(hs[5]) - 8;
             n[0] = 9;
             return vak_hasher_update_many(hs.data(), count, data.data(), n.data());
         },
         [&] {
             data[0] = pool.data();
             n[0] = 1000;
         }},
        {"update: the data array inside a hasher", VAK_E_OVERLAP,
         [&] { return vak_hasher_update_many(hs.data(), 4, inside, n.data()); }},
        {"final: NULL digests", VAK_E_NULL,
         [&] { return vak_hasher_final_many(h512.data(), h512.size(), nullptr, 64); }},
        {"final: NULL hasher array", VAK_E_NULL,
         [&] { return vak_hasher_final_many(nullptr, h512.size(), digests.data(), 64); }},
        {"final: outlen not every hasher's digest size", VAK_E_OUTLEN,
         [&] { return vak_hasher_final_many(hs.data(), count, digests.data(), 64); }},
        {"final: the same hasher twice", VAK_E_OVERLAP,
         [&] {
             vak_hasher *two[] = {h512[0], h512[1], h512[0]};
             return vak_hasher_final_many(two, 3, digests.data(), 64);
         }},
        {"final: digests over a hasher", VAK_E_OVERLAP,
         [&] {
             return vak_hasher_final_many(h512.data(), h512.size(),
                                          reinterpret_cast<unsigned char *>(h512.back()) + 8, 64);
         }},
        {"final: the hasher array inside the digests", VAK_E_OVERLAP,
         [&] {
             return vak_hasher_final_many(reinterpret_cast<vak_hasher *const *>(digests.data() + 64),
                                          h512.size(), digests.data(), 64);
         }},
    };
    for (const Case &c : cases) {
        const bool after_partial = std::string(c.what).find("partial") != std::string::npos;
        if (after_partial) {
            static const unsigned char b = 0x80;
            ASSERT_EQ(vak_hasher_update_bits(partial, &b, 1), VAK_OK);
        }
        std::vector<Bytes> before;
        for (const Stream &s : ss)
            before.emplace_back(reinterpret_cast<const unsigned char *>(&s.h),
                                reinterpret_cast<const unsigned char *>(&s.h + 1));
        const vak_hasher spare_before = spare, done_before = done;
        const Bytes digests_before = digests;
        EXPECT_EQ(c.call(), c.want) << c.what;
        EXPECT_TRUE(digests == digests_before) << c.what << ": digests written";
        EXPECT_TRUE(std::memcmp(&spare, &spare_before, sizeof spare) == 0 &&
                    std::memcmp(&done, &done_before, sizeof done) == 0)
            << c.what << ": a refused hasher changed";
        for (size_t i = 0; i < ss.size(); ++i)
            EXPECT_TRUE(std::memcmp(&ss[i].h, before[i].data(), sizeof(vak_hasher)) == 0)
                << c.what << ": hasher " << i << " changed";
        c.undo();
        if (after_partial) {
            // That hasher now takes only final: start it again, buffered as before.
            ASSERT_EQ(vak_hasher_init(partial, ss[1].alg), VAK_OK);
            ASSERT_EQ(vak_hasher_update(partial, pool.data(), 20), VAK_OK);
        }
    }
    // Count 0 with NULL arrays does nothing.
    EXPECT_EQ(vak_hasher_update_many(nullptr, 0, nullptr, nullptr), VAK_OK);
    EXPECT_EQ(vak_hasher_final_many(nullptr, 0, nullptr, 64), VAK_OK);
}

INSTANTIATE_TEST_SUITE_P(, LibvakHashers, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<Path> &info) {
                             std::string n = info.param.name;
                             for (char &c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

// The lane-sliced rounds with one message per word are the permutation.
TEST(LibvakLaneRounds, OneMessagePerWordIsThePermutation) {
    std::mt19937_64 rng(2400);
    for (unsigned width : {1280u, 1536u}) {
        Bytes state = random_bytes(rng, width / 8);
        Bytes want = state;
        vakref::permute(width, want.data(), 12);
        uint64_t words[24];
        std::memcpy(words, state.data(), width / 8);
        if (width == 1280)
            vak::lanes1280::permute12<vak::lanes::ScalarWord>(reinterpret_cast<uint64_t(&)[20]>(words));
        else
            vak::lanes1536::permute12<vak::lanes::ScalarWord>(reinterpret_cast<uint64_t(&)[24]>(words));
        std::memcpy(state.data(), words, width / 8);
        EXPECT_EQ(hex(state), hex(want)) << width;
    }
}

}  // namespace
}  // namespace vaktest
