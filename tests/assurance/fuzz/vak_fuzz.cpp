// SPDX-License-Identifier: MIT OR Apache-2.0
// Differential fuzz target: every library of the build against the reference,
// and libvak's many-hasher calls against its one-hasher calls.
//
// From one input it derives a CryptHash call (digest length, bit length,
// message, optionally the digest written over the message) and a short
// sequence of state operations with their offsets, lengths, round counts,
// absorb block counts and one-round vectors, and runs both on every library
// of each width and on the reference model.  The first difference aborts.
//
// Input layout, read front to back (missing bytes read as zero):
//   flags        bit 0: start from a state taken from the input, else zero
//                bit 1: write the digest over the message
//                bit 2: repeat the message (1 .. 4 times, from `trim`)
//                bits 3..7: state misalignment (0: state ends at a guard page)
//   digest       selects 512, 768, 1024 or, rarely, a refused length
//   trim         low 3 bits: unused low bits of the last message byte
//   overlap      16 bits: where the digest goes, before, over or after the
//                message (see Group::hash)
//   nops         number of state operations, mod 17
//   seed         32 bits: seeds the bytes the operations consume
//   nops x (kind 8, a 16, b 16, c 8 bits) and, for vector rounds, 4 x 64 bits
//   [192 state bytes when flags bit 0]
//   message: the rest of the input
//
// The many-hasher calls take their hashers, algorithms, code path and piece
// lengths from `seed` and their pieces from the message (see hashers()).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "assurance/common/differential.hpp"
#include "vak/hash.h"

namespace {

class Reader {
public:
    Reader(const uint8_t *p, std::size_t n) : p_(p), n_(n) {}
    uint64_t take(unsigned bytes) {
        uint64_t v = 0;
        for (unsigned i = 0; i < bytes; ++i) v |= uint64_t{next()} << (8 * i);
        return v;
    }
    const uint8_t *rest(std::size_t &n) const {
        n = n_ - pos_;
        return p_ + pos_;
    }

private:
    uint8_t next() { return pos_ < n_ ? p_[pos_++] : 0; }
    const uint8_t *p_;
    std::size_t n_, pos_ = 0;
};

uint64_t splitmix(uint64_t &x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Groups for both widths and every placement, built once.
vakdiff::Group &group(unsigned width, unsigned misalign) {
    static std::vector<std::unique_ptr<vakdiff::Group>> groups(64);
    auto &g = groups[(width == 1536 ? 32 : 0) + misalign];
    if (!g)
        g = std::make_unique<vakdiff::Group>(width, vaktest::runnable_libraries(),
                                             vakdiff::Placement{misalign});
    return *g;
}

struct RawOp {
    uint32_t kind, a, b, c;
    uint64_t vector[4];
};

[[noreturn]] void mismatch(const std::string &what) {
    std::fprintf(stderr, "MISMATCH: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// libvak's vak_hasher_update_many and vak_hasher_final_many against
// vak_hasher_update and vak_hasher_final on twins: up to 24 hashers of any
// algorithms on a code path this processor runs, each fed a piece of the
// message of 0, 1, rate - 1, rate, rate + 1 or any length, in three calls,
// some first given a partial byte (then only final); each hasher must end
// byte for byte as its twin, and the digests alike.
void hashers(uint64_t seed, const std::vector<unsigned char> &msg) {
    std::vector<const char *> paths;
    for (std::size_t i = 0; const char *p = vak_implementation_name(i); ++i)
        if (vak_implementation_available(p) == 1) paths.push_back(p);
    if (vak_select_implementation(paths[splitmix(seed) % paths.size()]) != VAK_OK) mismatch("path refused");
    const std::size_t count = 1 + splitmix(seed) % 24;
    std::vector<vak_hasher> hs(count), twins(count);
    std::vector<vak_hasher *> pointers;
    std::vector<vak_algorithm> algs;
    for (std::size_t i = 0; i < count; ++i) {
        algs.push_back(static_cast<vak_algorithm>(VAK1280_512 + splitmix(seed) % 6));
        if (vak_hasher_init(&hs[i], algs[i]) != VAK_OK || vak_hasher_init(&twins[i], algs[i]) != VAK_OK)
            mismatch("init refused");
        pointers.push_back(&hs[i]);
    }
    for (int call = 0; call < 3; ++call) {
        std::vector<const void *> data(count);
        std::vector<std::size_t> n(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t rate = vak_block_size(algs[i]), r = splitmix(seed);
            const std::size_t kinds[] = {0,    1,        rate - 1,
                                         rate, rate + 1, msg.empty() ? 0 : r % (msg.size() + 1)};
            n[i] = std::min(kinds[r % 6], msg.size());
            data[i] = n[i] == 0 ? nullptr : msg.data() + (r >> 8) % (msg.size() - n[i] + 1);
            if (vak_hasher_update(&twins[i], data[i], n[i]) != VAK_OK) mismatch("update refused");
        }
        if (vak_hasher_update_many(pointers.data(), count, data.data(), n.data()) != VAK_OK)
            mismatch("vak_hasher_update_many refused");
        for (std::size_t i = 0; i < count; ++i)
            if (std::memcmp(&hs[i], &twins[i], sizeof hs[i]) != 0)
                mismatch(std::string("vak_hasher_update_many on ") + vak_implementation(algs[i]) +
                         ": hasher " + std::to_string(i) + " differs from its twin");
    }
    for (std::size_t i = 0; i < count; ++i)
        if (splitmix(seed) % 4 == 0 && !msg.empty()) {
            const unsigned bits = 1 + static_cast<unsigned>(msg[0] % 7);
            if (vak_hasher_update_bits(&hs[i], msg.data(), bits) != VAK_OK ||
                vak_hasher_update_bits(&twins[i], msg.data(), bits) != VAK_OK)
                mismatch("update_bits refused");
        }
    for (std::size_t d : {64, 96, 128}) {
        std::vector<vak_hasher *> group;
        std::vector<std::size_t> which;
        for (std::size_t i = 0; i < count; ++i)
            if (vak_digest_size(algs[i]) == d) {
                group.push_back(&hs[i]);
                which.push_back(i);
            }
        std::vector<unsigned char> out(group.size() * d + 1), want(d);
        if (vak_hasher_final_many(group.data(), group.size(), out.data(), d) != VAK_OK)
            mismatch("vak_hasher_final_many refused");
        for (std::size_t k = 0; k < group.size(); ++k) {
            if (vak_hasher_final(&twins[which[k]], want.data(), d) != VAK_OK) mismatch("final refused");
            if (std::memcmp(out.data() + k * d, want.data(), d) != 0)
                mismatch(std::string("vak_hasher_final_many on ") + vak_implementation(algs[which[k]]) +
                         ": digest " + std::to_string(which[k]) + " differs from vak_hasher_final's");
        }
    }
    if (vak_select_implementation("auto") != VAK_OK) mismatch("auto refused");
}

}  // namespace

// Loads the libraries before the first input, so that libFuzzer counts
// their coverage from the start, and refuses to fuzz a width that has none.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    for (unsigned width : {1280u, 1536u}) {
        bool found = false;
        for (const vaktest::Library *lib : vaktest::all_libraries()) found = found || lib->width == width;
        if (!found) mismatch("no library of width " + std::to_string(width) + " in the build");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    static constexpr int kDigests[] = {512, 768, 1024};
    static constexpr int kRefused[] = {0,    -8,   8,    256,  511,  513,  520,  640,
                                       1016, 1023, 1025, 1032, 1280, 1536, 2048, -512};
    Reader in(data, size);
    const unsigned flags = static_cast<unsigned>(in.take(1));
    const unsigned dsel = static_cast<unsigned>(in.take(1));
    const unsigned trim = static_cast<unsigned>(in.take(1));
    const long overlap = static_cast<long>(in.take(2));
    const unsigned nops = static_cast<unsigned>(in.take(1)) % 17;
    uint64_t seed = in.take(4);
    const int hashbitlen = dsel < 240 ? kDigests[dsel % 3] : kRefused[dsel % std::size(kRefused)];

    std::vector<RawOp> ops(nops);
    for (RawOp &op : ops) {
        op.kind = static_cast<uint32_t>(in.take(1));
        op.a = static_cast<uint32_t>(in.take(2));
        op.b = static_cast<uint32_t>(in.take(2));
        op.c = static_cast<uint32_t>(in.take(1));
        // Vector rounds take four words from the input.
        const bool vector = op.kind % 12 == 11;
        for (uint64_t &w : op.vector) w = vector ? in.take(8) : 0;
    }
    unsigned char start[192] = {};
    if (flags & 1)
        for (unsigned char &b : start) b = static_cast<unsigned char>(in.take(1));

    std::size_t n = 0;
    const uint8_t *rest = in.rest(n);
    std::vector<unsigned char> msg(rest, rest + n);
    if (flags & 4) {
        const unsigned repeats = 1 + (trim >> 3) % 4;
        for (unsigned r = 1; r < repeats; ++r) msg.insert(msg.end(), rest, rest + n);
    }
    const uint64_t bits = msg.empty() ? 0 : 8 * uint64_t{msg.size()} - (trim & 7);

    // Bytes the operations consume.
    std::vector<unsigned char> opdata(vakdiff::kMaxAbsorbBlocks * 88 + 192);

    for (unsigned width : {1280u, 1536u}) {
        vakdiff::Group &g = group(width, (flags >> 3) & 31);
        if (g.size() == 0) mismatch("no library of width " + std::to_string(width) + " in the build");
        if (std::string e = g.hash(hashbitlen, msg.data(), bits, (flags & 2) ? overlap : -1); !e.empty())
            mismatch(e);
        g.set_states(start);
        for (const RawOp &raw : ops) {
            const vakdiff::Op op = vakdiff::make_op(width, raw.kind, raw.a, raw.b, raw.c, raw.vector);
            for (unsigned char &b : opdata) b = static_cast<unsigned char>(splitmix(seed));
            if (std::string e = g.apply(op, opdata.data()); !e.empty()) mismatch(e);
        }
    }
    hashers(seed, msg);
    return 0;
}
