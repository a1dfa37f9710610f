// SPDX-License-Identifier: MIT OR Apache-2.0
// libvak against the nine libraries: every algorithm, every code path,
// streaming in every split around the block boundaries, forks of a hasher,
// and every error code from a table of misuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "labels.hpp"
#include "library.hpp"
#include "processor.hpp"
#include "util.hpp"
#include "vak/hash.h"
#include "vak_reference.hpp"

VAK_TEST_LABELS("fast sanitizer-safe");

namespace vaktest {
namespace {

constexpr vak_algorithm kAlgorithms[] = {VAK1280_512, VAK1280_768, VAK1280_1024,
                                         VAK1536_512, VAK1536_768, VAK1536_1024};

unsigned width_of(vak_algorithm alg) { return alg <= VAK1280_1024 ? 1280 : 1536; }
int bits_of(vak_algorithm alg) { return 512 + 256 * ((alg - 1) % 3); }

// The code paths libvak's registry lists.
std::vector<std::string> implementation_names() {
    std::vector<std::string> names;
    for (size_t i = 0; const char *name = vak_implementation_name(i); ++i) names.push_back(name);
    return names;
}

// The flavour "auto" takes for a width, as libvak reports it.
std::string automatic_flavour(vak_algorithm alg) {
    EXPECT_EQ(vak_select_implementation("auto"), VAK_OK);
    return vak_implementation(alg);
}

// Instruction sets of the library table in order, each including the one before.
int isa_level(const std::string &isa) { return isa == "avx512" ? 2 : isa == "avx2" ? 1 : 0; }

// The library of the build with this name, or nullptr.
const Library *library_named(const std::string &name) {
    for (const Library *lib : all_libraries())
        if (lib->name() == name) return lib;
    return nullptr;
}

// CryptHash of the portable library of the algorithm's width.
Bytes crypt_hash(vak_algorithm alg, const unsigned char *data, uint64_t nbits,
                 const char *flavour = "plain") {
    const Library *lib = library_named("vak" + std::to_string(width_of(alg)) + "-" + flavour);
    Bytes out(static_cast<std::size_t>(bits_of(alg)) / 8);
    EXPECT_NE(lib, nullptr) << flavour;
    if (lib) EXPECT_EQ(lib->crypt_hash(bits_of(alg), data, nbits, out.data()), 0);
    return out;
}

// The same message, delivered in pieces: whole-byte updates at the cut
// points, then the last nbits % 8 bits through update_bits.
Bytes streamed(vak_algorithm alg, const Bytes &m, uint64_t nbits, const std::vector<size_t> &cuts) {
    vak_hasher h;
    EXPECT_EQ(vak_hasher_init(&h, alg), VAK_OK);
    size_t at = 0;
    const size_t whole = static_cast<size_t>(nbits / 8);
    for (size_t cut : cuts) {
        EXPECT_EQ(vak_hasher_update(&h, m.data() + at, cut - at), VAK_OK);
        at = cut;
    }
    EXPECT_EQ(vak_hasher_update(&h, m.data() + at, whole - at), VAK_OK);
    if (nbits % 8) EXPECT_EQ(vak_hasher_update_bits(&h, m.data() + whole, nbits % 8), VAK_OK);
    Bytes out(vak_digest_size(alg));
    EXPECT_EQ(vak_hasher_final(&h, out.data(), out.size()), VAK_OK);
    return out;
}

class Libvak : public ::testing::TestWithParam<vak_algorithm> {
protected:
    void TearDown() override { EXPECT_EQ(vak_select_implementation("auto"), VAK_OK); }
    vak_algorithm alg() const { return GetParam(); }
    unsigned rate() const { return static_cast<unsigned>(vak_block_size(alg())); }
};

TEST_P(Libvak, SizesAndNames) {
    EXPECT_EQ(vak_digest_size(alg()), static_cast<size_t>(bits_of(alg()) / 8));
    EXPECT_EQ(vak_block_size(alg()), rate_bytes(width_of(alg()), bits_of(alg())));
    const std::string name = vak_algorithm_name(alg());
    EXPECT_EQ(name, "vak" + std::to_string(width_of(alg())) + "-" + std::to_string(bits_of(alg())));
    std::string upper = name;
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string underscore = upper;
    underscore[name.find('-')] = '_';
    for (const std::string &n : {name, upper, underscore}) {
        vak_algorithm back = VAK1536_1024;
        EXPECT_EQ(vak_algorithm_from_name(n.c_str(), &back), VAK_OK) << n;
        EXPECT_EQ(back, alg()) << n;
    }
}

// Every two-way split of messages that end just before, on and just after
// one, two and three blocks, each with 0 to 7 further bits.
TEST_P(Libvak, EverySplitAroundBlockBoundaries) {
    std::mt19937_64 rng(alg());
    const unsigned r = rate();
    for (unsigned blocks = 0; blocks <= 3; ++blocks) {
        for (unsigned delta : {0u, 1u, 2u}) {
            const size_t len = blocks * r + delta < 1 ? 0 : blocks * r + delta - 1;
            const Bytes m = random_bytes(rng, len + 1);
            for (unsigned extra = 0; extra < 8; ++extra) {
                const uint64_t nbits = 8 * uint64_t{len} + extra;
                const Bytes want = crypt_hash(alg(), m.data(), nbits);
                for (size_t cut = 0; cut <= len; ++cut)
                    ASSERT_EQ(hex(streamed(alg(), m, nbits, {cut})), hex(want))
                        << nbits << " bits cut at " << cut;
            }
        }
    }
}

// Three-way splits whose pieces are each shorter than, equal to or longer
// than a block, and many small updates of every size.
TEST_P(Libvak, ManyPiecesOfEverySize) {
    std::mt19937_64 rng(100 + alg());
    const unsigned r = rate();
    const Bytes m = random_bytes(rng, 4 * r + 3);
    const size_t len = m.size() - 1;
    for (size_t a : {size_t{1}, size_t{r - 1}, size_t{r}, size_t{r + 1}})
        for (size_t b : {size_t{0}, size_t{1}, size_t{r - 1}, size_t{r}, size_t{2 * r + 1}})
            for (unsigned extra : {0u, 3u, 7u}) {
                const uint64_t nbits = 8 * uint64_t{len} + extra;
                ASSERT_EQ(hex(streamed(alg(), m, nbits, {a, a + b})), hex(crypt_hash(alg(), m.data(), nbits)))
                    << a << "+" << b << "+rest, " << extra << " extra bits";
            }
    for (size_t step = 1; step <= r + 1; ++step) {
        std::vector<size_t> cuts;
        for (size_t at = step; at < len; at += step) cuts.push_back(at);
        ASSERT_EQ(hex(streamed(alg(), m, 8 * len, cuts)), hex(crypt_hash(alg(), m.data(), 8 * len)))
            << "updates of " << step << " bytes";
    }
}

// A bit count given in one call, whole bytes and the last bits together.
TEST_P(Libvak, BitsInOneCall) {
    std::mt19937_64 rng(200 + alg());
    const Bytes m = random_bytes(rng, 3 * rate() + 1);
    for (uint64_t nbits : {uint64_t{0}, uint64_t{3}, uint64_t{8 * rate() - 3}, uint64_t{8 * rate() - 1},
                           uint64_t{8 * rate() + 5}, uint64_t{8 * m.size() - 1}}) {
        const Bytes want = crypt_hash(alg(), m.data(), nbits);
        vak_hasher h;
        ASSERT_EQ(vak_hasher_init(&h, alg()), VAK_OK);
        ASSERT_EQ(vak_hasher_update_bits(&h, m.data(), nbits), VAK_OK);
        Bytes got(want.size());
        ASSERT_EQ(vak_hasher_final(&h, got.data(), got.size()), VAK_OK);
        EXPECT_EQ(hex(got), hex(want)) << nbits << " bits, streamed";
        ASSERT_EQ(vak_hash_bits(alg(), m.data(), nbits, got.data(), got.size()), VAK_OK);
        EXPECT_EQ(hex(got), hex(want)) << nbits << " bits, one-shot";
    }
}

// A hasher copied in the middle of a message finishes both messages.
TEST_P(Libvak, CopyForksTheHash) {
    std::mt19937_64 rng(300 + alg());
    const Bytes head = random_bytes(rng, rate() + 5);
    const Bytes tail1 = random_bytes(rng, 2 * rate() + 7), tail2 = random_bytes(rng, 3);
    vak_hasher h;
    ASSERT_EQ(vak_hasher_init(&h, alg()), VAK_OK);
    ASSERT_EQ(vak_hasher_update(&h, head.data(), head.size()), VAK_OK);
    vak_hasher assigned = h, copied;
    std::memcpy(&copied, &h, sizeof h);
    ASSERT_EQ(vak_hasher_update(&h, tail1.data(), tail1.size()), VAK_OK);
    ASSERT_EQ(vak_hasher_update(&assigned, tail2.data(), tail2.size()), VAK_OK);
    ASSERT_EQ(vak_hasher_update_bits(&copied, tail2.data(), 13), VAK_OK);

    auto joined = [&](const Bytes &t) {
        Bytes m = head;
        m.insert(m.end(), t.begin(), t.end());
        return m;
    };
    Bytes out(vak_digest_size(alg()));
    ASSERT_EQ(vak_hasher_final(&h, out.data(), out.size()), VAK_OK);
    EXPECT_EQ(hex(out), hex(crypt_hash(alg(), joined(tail1).data(), 8 * joined(tail1).size())));
    ASSERT_EQ(vak_hasher_final(&assigned, out.data(), out.size()), VAK_OK);
    EXPECT_EQ(hex(out), hex(crypt_hash(alg(), joined(tail2).data(), 8 * joined(tail2).size())));
    ASSERT_EQ(vak_hasher_final(&copied, out.data(), out.size()), VAK_OK);
    EXPECT_EQ(hex(out), hex(crypt_hash(alg(), joined(tail2).data(), 8 * head.size() + 13)));
}

// Random messages in random chunkings, bit lengths included, against the
// independent reference model rather than a library.
TEST_P(Libvak, RandomChunkingsMatchTheReference) {
    std::mt19937_64 rng(500 + alg());
    for (int round = 0; round < 40; ++round) {
        const Bytes m = random_bytes(rng, rng() % (6 * rate()) + 1);
        const uint64_t nbits = 8 * uint64_t{m.size()} - rng() % 8;
        std::vector<size_t> cuts;
        for (size_t at = rng() % (rate() + 2); at < nbits / 8; at += rng() % (2 * rate()) + 1)
            cuts.push_back(at);
        Bytes want(vak_digest_size(alg()));
        ASSERT_EQ(vakref::crypt_hash(width_of(alg()), bits_of(alg()), m.data(), nbits, want.data()), 0);
        ASSERT_EQ(hex(streamed(alg(), m, nbits, cuts)), hex(want))
            << nbits << " bits in " << cuts.size() + 1 << " pieces";
    }
}

// The hasher keeps no message or state byte once the digest is out.
TEST_P(Libvak, FinalClearsTheHasher) {
    std::mt19937_64 rng(600 + alg());
    const Bytes m = random_bytes(rng, 3 * rate() - 1);
    vak_hasher h;
    std::memset(&h, 0xA5, sizeof h);
    ASSERT_EQ(vak_hasher_init(&h, alg()), VAK_OK);
    ASSERT_EQ(vak_hasher_update_bits(&h, m.data(), 8 * m.size() - 1), VAK_OK);
    Bytes out(vak_digest_size(alg()));
    ASSERT_EQ(vak_hasher_final(&h, out.data(), out.size()), VAK_OK);
    const auto *bytes = reinterpret_cast<const unsigned char *>(&h);
    size_t nonzero = 0;
    for (size_t i = 8; i < sizeof h; ++i) nonzero += bytes[i] != 0;
    EXPECT_EQ(nonzero, 0u) << "bytes left after the marker word";
}

// Each code path of the registry forced in turn: refused exactly when the
// processor cannot run it; otherwise the flavour it reports (its own, where
// the width has a library of that name, or the one it stands for), and
// one-shot and random chunkings of long messages (the absorb kernels' runs)
// against the CryptHash of the library of that flavour.
TEST_P(Libvak, EveryImplementationForced) {
    const std::string prefix = "vak" + std::to_string(width_of(alg())) + "-";
    std::mt19937_64 rng(400 + alg());
    for (const std::string &name : implementation_names()) {
        const int rc = vak_select_implementation(name.c_str());
        if (vak_implementation_available(name.c_str()) != 1) {
            EXPECT_EQ(rc, VAK_E_UNSUPPORTED) << name;
            continue;
        }
        ASSERT_EQ(rc, VAK_OK) << name;
        const std::string expect = vak_implementation(alg());
        if (library_named(prefix + name)) EXPECT_EQ(expect, name);
        ASSERT_NE(library_named(prefix + expect), nullptr) << name << " runs " << expect;
        for (size_t len : {size_t{0}, size_t{rate() - 1}, size_t{5000}, size_t{70000}}) {
            const Bytes m = random_bytes(rng, len);
            const uint64_t nbits = 8 * uint64_t{len} - (len ? rng() % 8 : 0);
            const Bytes want = crypt_hash(alg(), m.data(), nbits, expect.c_str());
            Bytes got(want.size());
            ASSERT_EQ(vak_hash_bits(alg(), m.data(), nbits, got.data(), got.size()), VAK_OK);
            EXPECT_EQ(hex(got), hex(want)) << name << ", one-shot, " << nbits << " bits";
            std::vector<size_t> cuts;
            for (size_t at = rng() % 3000; at < nbits / 8; at += rng() % 3000) cuts.push_back(at);
            EXPECT_EQ(hex(streamed(alg(), m, nbits, cuts)), hex(want))
                << name << ", " << cuts.size() + 1 << " pieces, " << nbits << " bits";
        }
    }
}

// On every code path: an update whose bytes, or a final whose output,
// share a byte with the hasher is refused with VAK_E_OVERLAP and writes
// nothing, and the hasher still gives its digest; buffers that only touch
// the hasher's edges work.  Offsets are from the hasher's first byte; an
// update_bits length is in bits (a partial last byte counts as read).
TEST_P(Libvak, OverlapWithTheHasherIsRefused) {
    enum Call { kUpdate, kUpdateBits, kFinal };
    constexpr long kSize = sizeof(vak_hasher), kMargin = 2 * VAK_MAX_DIGEST_BYTES;
    const long d = static_cast<long>(vak_digest_size(alg()));
    const struct {
        Call call;
        long offset;
        uint64_t length;
        bool refused;
    } cases[] = {
        {kUpdate, 0, 1, true},
        {kUpdate, kSize - 1, 1, true},
        {kUpdate, -5, 6, true},
        {kUpdate, 40, 300, true},
        {kUpdate, -100, kSize + 150, true},
        {kUpdate, -5, 5, false},
        {kUpdate, kSize, 9, false},
        {kUpdateBits, 17, 3, true},
        {kUpdateBits, -4, 8 * 4 + 1, true},
        {kUpdateBits, -4, 8 * 4 - 3, false},
        {kUpdateBits, kSize, 13, false},
        {kFinal, 0, 0, true},
        {kFinal, kSize - 1, 0, true},
        {kFinal, 1 - d, 0, true},
        {kFinal, -d, 0, false},
        {kFinal, kSize, 0, false},
    };
    std::mt19937_64 rng(900 + alg());
    const Bytes prefix = random_bytes(rng, rate() + 3);
    for (const std::string &name : implementation_names()) {
        if (vak_implementation_available(name.c_str()) != 1) continue;
        ASSERT_EQ(vak_select_implementation(name.c_str()), VAK_OK) << name;
        for (const auto &c : cases) {
            const std::string what = name + ", call " + std::to_string(c.call) + " at " +
                                     std::to_string(c.offset) + ", length " + std::to_string(c.length);
            alignas(8) unsigned char arena[kMargin + kSize + kMargin];
            for (unsigned char &b : arena) b = static_cast<unsigned char>(rng());
            auto *h = reinterpret_cast<vak_hasher *>(arena + kMargin);
            ASSERT_EQ(vak_hasher_init(h, alg()), VAK_OK);
            ASSERT_EQ(vak_hasher_update(h, prefix.data(), prefix.size()), VAK_OK);
            unsigned char *buffer = arena + kMargin + c.offset;
            // The digest wanted: of the prefix, and of the buffer's bits
            // after it when the update is taken.
            Bytes message = prefix;
            uint64_t nbits = 8 * uint64_t{prefix.size()};
            if (c.call != kFinal && !c.refused) {
                const uint64_t bits = c.call == kUpdate ? 8 * c.length : c.length;
                message.insert(message.end(), buffer, buffer + (bits + 7) / 8);
                nbits += bits;
            }
            const Bytes want = crypt_hash(alg(), message.data(), nbits);
            const Bytes before(arena, arena + sizeof arena);
            const int rc = c.call == kUpdate       ? vak_hasher_update(h, buffer, c.length)
                           : c.call == kUpdateBits ? vak_hasher_update_bits(h, buffer, c.length)
                                                   : vak_hasher_final(h, buffer, d);
            ASSERT_EQ(rc, c.refused ? VAK_E_OVERLAP : VAK_OK) << what;
            if (c.refused) EXPECT_EQ(hex(Bytes(arena, arena + sizeof arena)), hex(before)) << what;
            Bytes got(buffer, buffer + d);
            if (c.call != kFinal || c.refused)
                ASSERT_EQ(vak_hasher_final(h, got.data(), got.size()), VAK_OK) << what;
            EXPECT_EQ(hex(got), hex(want)) << what;
        }
    }
}

// A hasher given up half-way and wiped keeps no byte of its message and
// refuses every call but init.
TEST_P(Libvak, WipeClearsAndCloses) {
    std::mt19937_64 rng(700 + alg());
    const Bytes m = random_bytes(rng, rate() + 5);
    vak_hasher h;
    ASSERT_EQ(vak_hasher_init(&h, alg()), VAK_OK);
    ASSERT_EQ(vak_hasher_update(&h, m.data(), m.size()), VAK_OK);
    vak_hasher_wipe(&h);
    const auto *bytes = reinterpret_cast<const unsigned char *>(&h);
    EXPECT_EQ(std::count(bytes, bytes + sizeof h, 0), static_cast<long>(sizeof h));
    Bytes out(vak_digest_size(alg()));
    EXPECT_EQ(vak_hasher_update(&h, m.data(), 1), VAK_E_STATE);
    EXPECT_EQ(vak_hasher_final(&h, out.data(), out.size()), VAK_E_STATE);
    vak_hasher_wipe(nullptr);
}

// One call over a batch of mixed lengths, bits included, gives each
// message's own digest.
TEST_P(Libvak, ManyMatchesOneByOne) {
    std::mt19937_64 rng(800 + alg());
    const size_t r = rate();
    const uint64_t bit_lengths[] = {0,    1,        8 * r - 4, 8 * r - 1,  8 * r, 8 * r + 8, 8 * 3 * r + 5,
                                    8000, 8 * 4096, 7,         8 * (r - 1)};
    std::vector<Bytes> msgs;
    std::vector<const void *> ptrs;
    std::vector<uint64_t> nbits;
    for (uint64_t n : bit_lengths) {
        msgs.push_back(random_bytes(rng, (n + 7) / 8));
        nbits.push_back(n);
    }
    for (const Bytes &m : msgs) ptrs.push_back(m.empty() ? nullptr : m.data());
    const size_t d = vak_digest_size(alg());
    Bytes got(msgs.size() * d);
    ASSERT_EQ(vak_hash_many_bits(alg(), msgs.size(), ptrs.data(), nbits.data(), got.data(), d), VAK_OK);
    std::vector<size_t> nbytes;
    for (const Bytes &m : msgs) nbytes.push_back(m.size());
    Bytes got_bytes(msgs.size() * d);
    ASSERT_EQ(vak_hash_many(alg(), msgs.size(), ptrs.data(), nbytes.data(), got_bytes.data(), d), VAK_OK);
    for (size_t i = 0; i < msgs.size(); ++i) {
        Bytes want(d), want_bytes(d);
        ASSERT_EQ(vak_hash_bits(alg(), ptrs[i], nbits[i], want.data(), d), VAK_OK);
        ASSERT_EQ(vak_hash(alg(), ptrs[i], nbytes[i], want_bytes.data(), d), VAK_OK);
        EXPECT_EQ(hex(Bytes(got.begin() + i * d, got.begin() + (i + 1) * d)), hex(want))
            << nbits[i] << " bits";
        EXPECT_EQ(hex(Bytes(got_bytes.begin() + i * d, got_bytes.begin() + (i + 1) * d)), hex(want_bytes))
            << nbytes[i] << " bytes";
    }
}

// "auto" takes a flavour this processor runs, of the widest instruction set
// it runs (the faster flavours; the registry's ranks order those).
TEST_P(Libvak, AutoTakesTheWidestInstructionSet) {
    const std::string prefix = "vak" + std::to_string(width_of(alg())) + "-";
    const Library *chosen = library_named(prefix + automatic_flavour(alg()));
    ASSERT_NE(chosen, nullptr) << automatic_flavour(alg());
    EXPECT_TRUE(chosen->runnable()) << chosen->name();
    for (const Library *lib : all_libraries())
        if (lib->width == width_of(alg()) && lib->runnable())
            EXPECT_LE(isa_level(lib->info->isa), isa_level(chosen->info->isa)) << lib->name();
}

INSTANTIATE_TEST_SUITE_P(, Libvak, ::testing::ValuesIn(kAlgorithms), [](const auto &info) {
    std::string n = vak_algorithm_name(info.param);
    for (char &c : n)
        if (c == '-') c = '_';
    return n;
});

// Misuse: each call returns its error code, writes nothing to its output
// and leaves the hasher as it was.
TEST(LibvakErrors, EveryErrorCode) {
    const unsigned char msg[4] = {1, 2, 3, 4};
    unsigned char out[VAK_MAX_DIGEST_BYTES + 1];
    auto started = [] {
        vak_hasher h;
        EXPECT_EQ(vak_hasher_init(&h, VAK1280_512), VAK_OK);
        return h;
    };
    auto finished = [&] {
        vak_hasher h = started();
        unsigned char d[64];
        EXPECT_EQ(vak_hasher_final(&h, d, sizeof d), VAK_OK);
        return h;
    };
    auto after_partial_byte = [&] {
        vak_hasher h = started();
        EXPECT_EQ(vak_hasher_update_bits(&h, msg, 12), VAK_OK);
        return h;
    };
    auto filled = [](unsigned char byte) {
        vak_hasher h;
        std::memset(&h, byte, sizeof h);
        return h;
    };
    struct Case {
        const char *what;
        vak_hasher hasher;
        int (*call)(vak_hasher *, const unsigned char *, unsigned char *);
        int expected;
    };
    using H = vak_hasher *;
    using C = const unsigned char *;
    using O = unsigned char *;
    const Case cases[] = {
        {"init without a hasher", started(), [](H, C, O) { return vak_hasher_init(nullptr, VAK1280_512); },
         VAK_E_NULL},
        {"init, algorithm 0", started(), [](H h, C, O) { return vak_hasher_init(h, vak_algorithm(0)); },
         VAK_E_ALGORITHM},
        {"init, algorithm 7", started(), [](H h, C, O) { return vak_hasher_init(h, vak_algorithm(7)); },
         VAK_E_ALGORITHM},
        {"init, algorithm -1", started(), [](H h, C, O) { return vak_hasher_init(h, vak_algorithm(-1)); },
         VAK_E_ALGORITHM},
        {"update without a hasher", started(), [](H, C m, O) { return vak_hasher_update(nullptr, m, 4); },
         VAK_E_NULL},
        {"update, NULL data", started(), [](H h, C, O) { return vak_hasher_update(h, nullptr, 1); },
         VAK_E_NULL},
        {"update_bits, NULL data", started(), [](H h, C, O) { return vak_hasher_update_bits(h, nullptr, 1); },
         VAK_E_NULL},
        {"update before init (zeros)", filled(0), [](H h, C m, O) { return vak_hasher_update(h, m, 4); },
         VAK_E_STATE},
        {"update before init (0xA5)", filled(0xA5), [](H h, C m, O) { return vak_hasher_update(h, m, 4); },
         VAK_E_STATE},
        {"final before init", filled(0), [](H h, C, O o) { return vak_hasher_final(h, o, 64); }, VAK_E_STATE},
        {"update after final", finished(), [](H h, C m, O) { return vak_hasher_update(h, m, 4); },
         VAK_E_STATE},
        {"update_bits after final", finished(), [](H h, C m, O) { return vak_hasher_update_bits(h, m, 4); },
         VAK_E_STATE},
        {"final after final", finished(), [](H h, C, O o) { return vak_hasher_final(h, o, 64); },
         VAK_E_STATE},
        {"empty update after final", finished(), [](H h, C, O) { return vak_hasher_update(h, nullptr, 0); },
         VAK_E_STATE},
        {"update after a partial byte", after_partial_byte(),
         [](H h, C m, O) { return vak_hasher_update(h, m, 1); }, VAK_E_STATE},
        {"update_bits after a partial byte", after_partial_byte(),
         [](H h, C m, O) { return vak_hasher_update_bits(h, m, 8); }, VAK_E_STATE},
        {"final without output", started(), [](H h, C, O) { return vak_hasher_final(h, nullptr, 64); },
         VAK_E_NULL},
        {"final, outlen 63", started(), [](H h, C, O o) { return vak_hasher_final(h, o, 63); }, VAK_E_OUTLEN},
        {"final, outlen 65", started(), [](H h, C, O o) { return vak_hasher_final(h, o, 65); }, VAK_E_OUTLEN},
        {"final, outlen 0", started(), [](H h, C, O o) { return vak_hasher_final(h, o, 0); }, VAK_E_OUTLEN},
        {"hash, algorithm 0", started(), [](H, C m, O o) { return vak_hash(vak_algorithm(0), m, 4, o, 64); },
         VAK_E_ALGORITHM},
        {"hash, NULL data", started(), [](H, C, O o) { return vak_hash(VAK1280_512, nullptr, 4, o, 64); },
         VAK_E_NULL},
        {"hash without output", started(), [](H, C m, O) { return vak_hash(VAK1280_512, m, 4, nullptr, 64); },
         VAK_E_NULL},
        {"hash, outlen 128 for 512 bits", started(),
         [](H, C m, O o) { return vak_hash(VAK1280_512, m, 4, o, 128); }, VAK_E_OUTLEN},
        {"hash_bits, algorithm 7", started(),
         [](H, C m, O o) { return vak_hash_bits(vak_algorithm(7), m, 4, o, 64); }, VAK_E_ALGORITHM},
        {"hash_bits, NULL data", started(),
         [](H, C, O o) { return vak_hash_bits(VAK1536_768, nullptr, 1, o, 96); }, VAK_E_NULL},
        {"hash_bits, outlen 64 for 768 bits", started(),
         [](H, C m, O o) { return vak_hash_bits(VAK1536_768, m, 4, o, 64); }, VAK_E_OUTLEN},
        {"algorithm from an unknown name", started(),
         [](H, C, O) {
             vak_algorithm a;
             return vak_algorithm_from_name("vak1280-256", &a);
         },
         VAK_E_ALGORITHM},
        {"algorithm from a name with a space", started(),
         [](H, C, O) {
             vak_algorithm a;
             return vak_algorithm_from_name("vak1280 512", &a);
         },
         VAK_E_ALGORITHM},
        {"algorithm from a name cut short", started(),
         [](H, C, O) {
             vak_algorithm a;
             return vak_algorithm_from_name("vak1280_51", &a);
         },
         VAK_E_ALGORITHM},
        {"algorithm from no name", started(),
         [](H, C, O) {
             vak_algorithm a;
             return vak_algorithm_from_name(nullptr, &a);
         },
         VAK_E_NULL},
        {"algorithm from a name, no result", started(),
         [](H, C, O) { return vak_algorithm_from_name("vak1280-512", nullptr); }, VAK_E_NULL},
        {"unknown implementation", started(), [](H, C, O) { return vak_select_implementation("avx1024"); },
         VAK_E_IMPLEMENTATION},
        {"empty implementation name", started(), [](H, C, O) { return vak_select_implementation(""); },
         VAK_E_IMPLEMENTATION},
        {"no implementation name", started(), [](H, C, O) { return vak_select_implementation(nullptr); },
         VAK_E_NULL},
    };
    for (const Case &c : cases) {
        vak_hasher h = c.hasher;
        std::memset(out, 0xA5, sizeof out);
        EXPECT_EQ(c.call(&h, msg, out), c.expected) << c.what;
        for (unsigned char b : out) ASSERT_EQ(b, 0xA5) << c.what << ": output written";
        EXPECT_EQ(std::memcmp(&h, &c.hasher, sizeof h), 0) << c.what << ": hasher changed";
    }
    const std::string chosen = vak_implementation(VAK1280_512);
    EXPECT_EQ(chosen, automatic_flavour(VAK1280_512)) << "a refused selection changed the choice";
}

TEST(LibvakErrors, UnknownAlgorithmValues) {
    for (int v : {0, 7, -1, 1000}) {
        const auto alg = static_cast<vak_algorithm>(v);
        EXPECT_EQ(vak_digest_size(alg), 0u) << v;
        EXPECT_EQ(vak_block_size(alg), 0u) << v;
        EXPECT_EQ(vak_algorithm_name(alg), nullptr) << v;
        EXPECT_EQ(vak_implementation(alg), nullptr) << v;
    }
}

// After a refused call the hasher still gives the right digest; after a
// partial byte, final is still allowed.
TEST(LibvakErrors, RefusedCallsLeaveTheHashIntact) {
    const unsigned char msg[3] = {0xDE, 0xAD, 0xBE};
    vak_hasher h;
    ASSERT_EQ(vak_hasher_init(&h, VAK1536_512), VAK_OK);
    ASSERT_EQ(vak_hasher_update(&h, msg, 2), VAK_OK);
    ASSERT_EQ(vak_hasher_update_bits(&h, msg + 2, 5), VAK_OK);
    unsigned char out[64];
    EXPECT_EQ(vak_hasher_update(&h, msg, 1), VAK_E_STATE);
    EXPECT_EQ(vak_hasher_final(&h, out, 32), VAK_E_OUTLEN);
    ASSERT_EQ(vak_hasher_final(&h, out, sizeof out), VAK_OK);
    EXPECT_EQ(hex(out, 64), hex(crypt_hash(VAK1536_512, msg, 21)));
}

TEST(LibvakErrors, EveryCodeHasItsOwnText) {
    const int codes[] = {VAK_OK,      VAK_E_ALGORITHM,      VAK_E_NULL,        VAK_E_OUTLEN,
                         VAK_E_STATE, VAK_E_IMPLEMENTATION, VAK_E_UNSUPPORTED, VAK_E_OVERLAP};
    std::map<std::string, int> seen;
    for (int c : codes) {
        ASSERT_NE(vak_strerror(c), nullptr);
        EXPECT_TRUE(seen.emplace(vak_strerror(c), c).second) << c << " shares its text";
    }
    for (int c : {1, -8, -100}) EXPECT_STREQ(vak_strerror(c), "unknown error code") << c;
}

// Refused batches: the error of the first argument that is wrong, and no
// digest byte written.
TEST(LibvakErrors, ManyRefusedWritesNothing) {
    const unsigned char m[1] = {0};
    const void *msgs[2] = {m, nullptr};
    const size_t lens[2] = {1, 0}, null_lens[2] = {1, 1};
    const struct {
        const char *what;
        vak_algorithm alg;
        size_t count;
        const void *const *messages;
        const size_t *lengths;
        bool digests;
        size_t outlen;
        int expected;
    } cases[] = {
        {"unknown algorithm", static_cast<vak_algorithm>(0), 2, msgs, lens, true, 64, VAK_E_ALGORITHM},
        {"wrong outlen", VAK1280_512, 2, msgs, lens, true, 65, VAK_E_OUTLEN},
        {"NULL messages", VAK1280_512, 2, nullptr, lens, true, 64, VAK_E_NULL},
        {"NULL lengths", VAK1280_512, 2, msgs, nullptr, true, 64, VAK_E_NULL},
        {"NULL digests", VAK1280_512, 2, msgs, lens, false, 64, VAK_E_NULL},
        {"NULL message, length 1", VAK1280_512, 2, msgs, null_lens, true, 64, VAK_E_NULL},
        {"count 0, all NULL", VAK1280_512, 0, nullptr, nullptr, false, 64, VAK_OK},
    };
    for (const auto &c : cases) {
        unsigned char out[2 * 64];
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(vak_hash_many(c.alg, c.count, c.messages, c.lengths, c.digests ? out : nullptr, c.outlen),
                  c.expected)
            << c.what;
        EXPECT_EQ(std::count(out, out + sizeof out, 0xEE), static_cast<long>(sizeof out)) << c.what;
    }
}

// The registry: every name it lists is selectable exactly when it says the
// processor runs it; unknown names are refused.
TEST(LibvakNames, RegistryAgreesWithSelection) {
    size_t n = 0;
    for (const char *name; (name = vak_implementation_name(n)) != nullptr; ++n) {
        const int available = vak_implementation_available(name);
        ASSERT_TRUE(available == 0 || available == 1) << name;
        EXPECT_EQ(vak_select_implementation(name), available ? VAK_OK : VAK_E_UNSUPPORTED) << name;
        for (size_t m = 0; m < n; ++m) EXPECT_STRNE(vak_implementation_name(m), name);
    }
    EXPECT_GE(n, 1u);
    EXPECT_EQ(vak_implementation_available("plain"), 1);
    EXPECT_EQ(vak_implementation_available("no-such-path"), VAK_E_IMPLEMENTATION);
    EXPECT_EQ(vak_implementation_available(nullptr), VAK_E_NULL);
    ASSERT_EQ(vak_select_implementation("auto"), VAK_OK);
}

TEST(LibvakNames, VersionIsTheProjects) { EXPECT_STREQ(vak_version(), VAK_PROJECT_VERSION); }

// The registry and the library table name the same code paths: every
// library's flavour is a path of libvak, every path some library's flavour
// (or, where the build has no code for it, refused).
TEST(LibvakNames, EveryLibraryIsACodePath) {
    const std::vector<std::string> names = implementation_names();
    std::set<std::string> with_library;
    for (const Library *lib : all_libraries()) {
        EXPECT_NE(std::find(names.begin(), names.end(), lib->implementation()), names.end())
            << lib->name() << " has no row in libvak's registry";
        with_library.insert(lib->implementation());
    }
    for (const std::string &name : names)
        EXPECT_TRUE(with_library.count(name) || vak_implementation_available(name.c_str()) == 0) << name;
}

// What the registry says this processor runs follows the instruction sets of
// the libraries: the same answer for every path of one set, a set only with
// the one below it, the portable path always; and each answer is the one
// the tests' own reading of the processor gives (processor.hpp).  Under an
// emulator the test is also told what the emulated processor has
// (VAK_TEST_PROCESSOR_ISA) and checks the answers against it.
TEST(LibvakNames, AvailabilityFollowsInstructionSets) {
    std::map<int, bool> runs = {{0, true}};
    const char *told = std::getenv("VAK_TEST_PROCESSOR_ISA");
    for (const Library *lib : all_libraries()) {
        const int level = isa_level(lib->info->isa);
        const bool available = vak_implementation_available(lib->implementation().c_str()) == 1;
        EXPECT_EQ(runs.emplace(level, available).first->second, available) << lib->name();
        EXPECT_EQ(available, processor_runs(lib->info->isa)) << lib->name() << " (" << lib->info->isa << ")";
        if (told) EXPECT_EQ(available, level <= isa_level(told)) << lib->name() << " on " << told;
    }
    bool below = true;
    for (const auto &[level, available] : runs) {
        EXPECT_TRUE(below || !available) << "level " << level << " runs, one below it does not";
        below = below && available;
    }
}

// VAK_IMPL is applied on first use like vak_select_implementation, letter
// case aside; a name it cannot apply leaves the automatic choice.
TEST(LibvakNames, ImplEnvironmentVariable) {
    // What selecting name gives in this process, as the probe prints it.
    auto chosen = [](const std::string &name) {
        EXPECT_EQ(vak_select_implementation(name.c_str()), VAK_OK) << name;
        return std::string("vak1280-512=") + vak_implementation(VAK1280_512) +
               " vak1536-512=" + vak_implementation(VAK1536_512);
    };
    const std::string automatic = chosen("auto");
    std::vector<std::pair<const char *, std::string>> cases = {{nullptr, automatic},
                                                               {"", automatic},
                                                               {"auto", automatic},
                                                               {"no-such-path", automatic}};
    std::vector<std::string> values;
    for (const std::string &name : implementation_names()) {
        std::string upper = name;
        for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        values.push_back(name);
        values.push_back(upper);
    }
    for (const std::string &v : values)
        cases.emplace_back(v.c_str(), vak_implementation_available(v.c_str()) == 1 ? chosen(v) : automatic);
    ASSERT_EQ(vak_select_implementation("auto"), VAK_OK);
    for (const auto &[value, expected] : cases) {
        const std::string env = value ? "VAK_IMPL='" + std::string(value) + "' " : "";
        const std::string out = run_command("env -u VAK_IMPL " + env + "'" VAK_IMPL_PROBE "'");
        EXPECT_EQ(out, expected + "\n") << "VAK_IMPL=" << (value ? value : "(unset)");
    }
}

}  // namespace
}  // namespace vaktest
