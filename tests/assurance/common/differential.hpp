// SPDX-License-Identifier: MIT OR Apache-2.0
// Differential driver shared by the fuzz harness and the seeded differential
// test: it runs the same work on every library of one width and on the plain
// reference model, and reports the first difference.
//
// Work is either one CryptHash call or one operation on a state.  Every
// library keeps its own state next to the reference's; after each operation
// all of them must hold the same bytes, and every output buffer the same
// contents.  Buffers are placed against inaccessible pages where an overrun
// would show (message and data tails, output tails, the state end), and
// canary bytes surround the rest, so an out-of-bounds read faults and an
// out-of-bounds write is reported.
//
// Kernel operations (single rounds, absorb runs, the one-round kernel with a
// caller's vector) run through the kernel in libraries that export it; other
// libraries of the width do the same work through their state interface where
// it can express it (absorb runs, 12 and 6 rounds), else the reference model
// performs it on their state so the states stay comparable.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "guarded.hpp"
#include "library.hpp"
#include "util.hpp"
#include "vak_reference.hpp"

namespace vakdiff {

using vaktest::Library;

enum class OpKind : uint8_t {
    Initialize,
    AddBytes,
    OverwriteBytes,
    OverwriteWithZeroes,
    ExtractBytes,
    ExtractAndAddBytes,
    ExtractAndAddInPlace,
    PermuteNrounds,
    Permute6,
    Permute12,
    KernelRound,      // 1280: vak_round_<k>, k = 1 .. 12
    KernelPermute,    // 1280: vak_permute12 / vak_permute6 (k = 12 or 6); 1536: vak1536_p12
    Absorb,           // 1280: vak_absorb_blocks_dm_r<rate>, count blocks
    RoundWithVector,  // 1536: vak1536_round with a caller's 32-byte vector
    kCount
};

inline const char *op_name(OpKind k);

struct Op {
    OpKind kind = OpKind::Initialize;
    unsigned offset = 0;
    unsigned length = 0;
    uint32_t rounds = 0;  // PermuteNrounds
    unsigned k = 0;       // KernelRound index, KernelPermute rounds, Absorb rate in bytes
    uint64_t count = 0;   // Absorb blocks
    uint64_t vector[4] = {};
};

// Rates of the absorb kernels, one per digest length of the 1280-bit width.
inline constexpr unsigned kAbsorbRates[] = {88, 56, 24};
inline constexpr unsigned kMaxAbsorbBlocks = 6;

// Bytes of caller data an operation consumes.
inline std::size_t data_bytes(const Op &op);

// A valid operation for a state of S bytes built from arbitrary numbers:
// offsets and lengths are folded into range, so offset + length <= S.
inline Op make_op(unsigned width, uint32_t kind, uint32_t a, uint32_t b, uint32_t c,
                  const uint64_t vector[4]);

struct Placement {
    // 0: the state ends right before an inaccessible page; 1 .. 31: the state
    // starts that many bytes after a 32-byte boundary, canaries around it.
    unsigned misalign = 0;
};

class Group {
public:
    // All libraries of the table with this width.
    Group(unsigned width, const std::vector<const Library *> &all, Placement placement);
    Group(const Group &) = delete;
    Group &operator=(const Group &) = delete;

    unsigned width() const { return width_; }
    unsigned state_bytes() const { return S_; }
    std::size_t size() const { return members_.size(); }

    // Sets every state (and the reference's) to the same S bytes.
    void set_states(const unsigned char *bytes);

    // Runs op on every library and on the reference with the given data
    // (data_bytes(op) bytes) and compares.  Returns "" or a description of
    // the first difference.
    std::string apply(const Op &op, const unsigned char *data);

    // One CryptHash call on every library and on the reference: message of
    // ceil(databitlen / 8) bytes at msg.  With overlap >= 0 the digest is
    // written into the same buffer as a copy of the message, starting
    // overlap mod (n + L + 1) - L bytes from the message's start (n message
    // bytes, L digest bytes): from ending where the message begins, through
    // every place over it, to beginning where it ends.
    std::string hash(int hashbitlen, const unsigned char *msg, uint64_t databitlen, long overlap = -1);

    // Operations performed through each library's own code, summed over the
    // libraries (for the figures the tests print).
    uint64_t library_calls() const { return calls_; }

private:
    struct Member {
        const Library *lib;
        unsigned char *state;  // S bytes inside region
        std::unique_ptr<vaktest::GuardedBuffer> region;
        // Kernels, where exported.
        void (*round[13])(void *) = {};
        void (*permute12)(void *) = nullptr;
        void (*permute6)(void *) = nullptr;
        void (*absorb[3])(void *, const unsigned char *, uint64_t) = {};
        void (*round_vector)(void *, const void *) = nullptr;
    };

    std::string check_states(const Op &op);
    std::string check_canaries(const Member &m, const Op &op);
    std::string describe(const Member &m, const Op &op, const std::string &what) const;
    void run_on(Member &m, const Op &op, const unsigned char *data, unsigned char *out);

    unsigned width_, S_;
    Placement placement_;
    std::vector<Member> members_;
    std::vector<unsigned char> ref_;
    // Shared scratch placed against guard pages.
    vaktest::GuardedBuffer in_buf_, out_buf_, msg_buf_;
    std::vector<unsigned char> expected_out_;
    uint64_t calls_ = 0;
};

// Canary byte values around states and outputs.
inline constexpr unsigned char kCanary = 0xA5;
inline constexpr unsigned kCanaryBytes = 32;
// Largest message Group::hash accepts, in bytes.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{1} << 21;

}  // namespace vakdiff

// ---------------------------------------------------------------------------
// Implementation (header-only: the fuzz build and the test binary both
// include it).

namespace vakdiff {

inline const char *op_name(OpKind k) {
    // A table laid out by hand.
    // clang-format off
    static const char *const names[] = {
        "Initialize",        "AddBytes",        "OverwriteBytes",       "OverwriteWithZeroes",
        "ExtractBytes",      "ExtractAndAddBytes", "ExtractAndAddBytes(in place)",
        "Permute_Nrounds",   "Permute_6rounds", "Permute_12rounds",     "kernel round",
        "kernel permutation", "absorb kernel",  "one-round kernel with vector"};
    // clang-format on
    static_assert(sizeof names / sizeof names[0] == static_cast<std::size_t>(OpKind::kCount));
    return names[static_cast<unsigned>(k)];
}

inline std::size_t data_bytes(const Op &op) {
    switch (op.kind) {
    case OpKind::AddBytes:
    case OpKind::OverwriteBytes:
    case OpKind::ExtractAndAddBytes:
    case OpKind::ExtractAndAddInPlace: return op.length;
    case OpKind::Absorb: return static_cast<std::size_t>(op.count) * op.k;
    default: return 0;
    }
}

inline Op make_op(unsigned width, uint32_t kind, uint32_t a, uint32_t b, uint32_t c,
                  const uint64_t vector[4]) {
    // Tables laid out by hand.
    // clang-format off
    static constexpr OpKind k1280[] = {
        OpKind::Initialize,   OpKind::AddBytes,          OpKind::OverwriteBytes,
        OpKind::OverwriteWithZeroes, OpKind::ExtractBytes, OpKind::ExtractAndAddBytes,
        OpKind::ExtractAndAddInPlace, OpKind::PermuteNrounds, OpKind::Permute6,
        OpKind::Permute12,    OpKind::KernelRound,       OpKind::KernelPermute,
        OpKind::Absorb};
    static constexpr OpKind k1536[] = {
        OpKind::Initialize,   OpKind::AddBytes,          OpKind::OverwriteBytes,
        OpKind::OverwriteWithZeroes, OpKind::ExtractBytes, OpKind::ExtractAndAddBytes,
        OpKind::ExtractAndAddInPlace, OpKind::PermuteNrounds, OpKind::Permute6,
        OpKind::Permute12,    OpKind::KernelPermute,     OpKind::RoundWithVector};
    // clang-format on
    const unsigned S = width / 8;
    Op op;
    op.kind = width == 1280 ? k1280[kind % std::size(k1280)] : k1536[kind % std::size(k1536)];
    switch (op.kind) {
    case OpKind::AddBytes:
    case OpKind::OverwriteBytes:
    case OpKind::ExtractBytes:
    case OpKind::ExtractAndAddBytes:
    case OpKind::ExtractAndAddInPlace:
        // A quarter of them reach the last state byte exactly.
        op.offset = a % (S + 1);
        op.length = (c & 3) == 0 ? S - op.offset : b % (S - op.offset + 1);
        break;
    case OpKind::OverwriteWithZeroes: op.length = (c & 3) == 0 ? S : b % (S + 1); break;
    case OpKind::PermuteNrounds:
        switch (c & 7) {
        case 0: op.rounds = 0xFFFFFFFFu; break;
        case 1: op.rounds = 0x80000000u | (a << 16) | b; break;
        case 2: op.rounds = 13 + a % 200; break;
        default: op.rounds = a % 13; break;
        }
        break;
    case OpKind::KernelRound: op.k = 1 + a % 12; break;
    case OpKind::KernelPermute: op.k = width == 1536 || (a & 1) ? 12 : 6; break;
    case OpKind::Absorb:
        op.k = kAbsorbRates[a % 3];
        op.count = b % (kMaxAbsorbBlocks + 1);
        break;
    case OpKind::RoundWithVector:
        for (int i = 0; i < 4; ++i) op.vector[i] = vector[i];
        break;
    default: break;
    }
    return op;
}

inline Group::Group(unsigned width, const std::vector<const Library *> &all, Placement placement)
    : width_(width),
      S_(vakref::state_bytes(width)),
      placement_(placement),
      ref_(S_),
      in_buf_(kMaxAbsorbBlocks * 88 + 256),
      out_buf_(4096),
      msg_buf_(kMaxMessageBytes + 4096) {
    for (const Library *lib : all) {
        if (lib->width != width) continue;
        Member m;
        m.lib = lib;
        m.region = std::make_unique<vaktest::GuardedBuffer>(4096);
        auto need = [&](const char *sym) {
            void *p = lib->symbol(sym);
            if (p == nullptr) {
                std::fprintf(stderr, "%s: kernel symbol %s missing\n", lib->info->name, sym);
                std::abort();
            }
            return p;
        };
        if (lib->has_kernels_1280()) {
            for (int k = 1; k <= 12; ++k)
                m.round[k] =
                    reinterpret_cast<void (*)(void *)>(need(("vak_round_" + std::to_string(k)).c_str()));
            m.permute12 = reinterpret_cast<void (*)(void *)>(need("vak_permute12"));
            m.permute6 = reinterpret_cast<void (*)(void *)>(need("vak_permute6"));
        }
        if (lib->absorbs_runs()) {
            for (int i = 0; i < 3; ++i)
                m.absorb[i] = reinterpret_cast<void (*)(void *, const unsigned char *, uint64_t)>(
                    need(("vak_absorb_blocks_dm_r" + std::to_string(kAbsorbRates[i])).c_str()));
        }
        if (lib->has_kernels_1536()) {
            m.permute12 = reinterpret_cast<void (*)(void *)>(need("vak1536_p12"));
            m.round_vector = reinterpret_cast<void (*)(void *, const void *)>(need("vak1536_round"));
        }
        members_.push_back(std::move(m));
    }
    std::vector<unsigned char> zero(S_, 0);
    set_states(zero.data());
}

inline void Group::set_states(const unsigned char *bytes) {
    std::memcpy(ref_.data(), bytes, S_);
    for (Member &m : members_) {
        if (placement_.misalign == 0) {
            m.state = m.region->at_end(S_);
            std::memset(m.state - kCanaryBytes, kCanary, kCanaryBytes);
        } else {
            m.state = m.region->at_start() + 64 + placement_.misalign % 32;
            std::memset(m.state - kCanaryBytes, kCanary, kCanaryBytes);
            std::memset(m.state + S_, kCanary, kCanaryBytes);
        }
        std::memcpy(m.state, bytes, S_);
    }
}

inline std::string describe_op(const Op &op) {
    char buf[160];
    switch (op.kind) {
    case OpKind::PermuteNrounds: std::snprintf(buf, sizeof buf, "%s(%u)", op_name(op.kind), op.rounds); break;
    case OpKind::KernelRound:
    case OpKind::KernelPermute: std::snprintf(buf, sizeof buf, "%s(%u)", op_name(op.kind), op.k); break;
    case OpKind::Absorb:
        std::snprintf(buf, sizeof buf, "%s(rate %u, %llu blocks)", op_name(op.kind), op.k,
                      static_cast<unsigned long long>(op.count));
        break;
    case OpKind::RoundWithVector:
        std::snprintf(buf, sizeof buf, "%s(%llx, %llx, %llx, %llx)", op_name(op.kind),
                      static_cast<unsigned long long>(op.vector[0]),
                      static_cast<unsigned long long>(op.vector[1]),
                      static_cast<unsigned long long>(op.vector[2]),
                      static_cast<unsigned long long>(op.vector[3]));
        break;
    default:
        std::snprintf(buf, sizeof buf, "%s(offset %u, length %u)", op_name(op.kind), op.offset, op.length);
    }
    return buf;
}

inline std::string Group::describe(const Member &m, const Op &op, const std::string &what) const {
    return std::string(m.lib->info->name) + ": " + describe_op(op) + ": " + what +
           "\n  state:     " + vaktest::hex(m.state, S_) + "\n  reference: " + vaktest::hex(ref_.data(), S_);
}

inline std::string Group::check_canaries(const Member &m, const Op &op) {
    for (unsigned i = 0; i < kCanaryBytes; ++i) {
        if (m.state[-1 - static_cast<int>(i)] != kCanary)
            return describe(m, op, "wrote " + std::to_string(i + 1) + " bytes before the state");
        if (placement_.misalign != 0 && m.state[S_ + i] != kCanary)
            return describe(m, op, "wrote past the end of the state");
    }
    return "";
}

inline void Group::run_on(Member &m, const Op &op, const unsigned char *data, unsigned char *out) {
    const Library &lib = *m.lib;
    void *s = m.state;
    ++calls_;
    switch (op.kind) {
    case OpKind::Initialize: lib.initialize(s); break;
    case OpKind::AddBytes: lib.add_bytes(s, data, op.offset, op.length); break;
    case OpKind::OverwriteBytes: lib.overwrite_bytes(s, data, op.offset, op.length); break;
    case OpKind::OverwriteWithZeroes: lib.overwrite_with_zeroes(s, op.length); break;
    case OpKind::ExtractBytes: lib.extract_bytes(s, out, op.offset, op.length); break;
    case OpKind::ExtractAndAddBytes: lib.extract_and_add_bytes(s, data, out, op.offset, op.length); break;
    case OpKind::ExtractAndAddInPlace:
        if (op.length != 0) std::memcpy(out, data, op.length);
        lib.extract_and_add_bytes(s, out, out, op.offset, op.length);
        break;
    case OpKind::PermuteNrounds: lib.permute_nrounds(s, op.rounds); break;
    case OpKind::Permute6: lib.permute_6rounds(s); break;
    case OpKind::Permute12: lib.permute_12rounds(s); break;
    case OpKind::KernelRound:
        if (m.round[op.k] != nullptr) {
            m.round[op.k](s);
        } else {
            --calls_;
            vakref::one_round(width_, m.state, vakref::RC[12 - op.k]);
        }
        break;
    case OpKind::KernelPermute:
        if (op.k == 12)
            (m.permute12 ? m.permute12 : lib.permute_12rounds)(s);
        else
            (m.permute6 ? m.permute6 : lib.permute_6rounds)(s);
        break;
    case OpKind::Absorb: {
        unsigned idx = op.k == 88 ? 0 : op.k == 56 ? 1 : 2;
        if (m.absorb[idx] != nullptr) {
            m.absorb[idx](s, data, op.count);
            break;
        }
        // The same blocks through the state interface, as the hash mode does.
        for (uint64_t b = 0; b < op.count; ++b) {
            unsigned char copy[192];
            lib.add_bytes(s, data + b * op.k, 0, op.k);
            std::memcpy(copy, m.state, S_);
            lib.permute_12rounds(s);
            for (unsigned i = 0; i < S_; ++i) m.state[i] ^= copy[i];
        }
        break;
    }
    case OpKind::RoundWithVector:
        if (m.round_vector != nullptr) {
            m.round_vector(s, out);  // the caller placed the vector at out
        } else {
            --calls_;
            vakref::permute_with_vector(m.state, op.vector);
        }
        break;
    case OpKind::kCount: break;
    }
}

inline std::string Group::apply(const Op &op, const unsigned char *data_in) {
    const std::size_t n = data_bytes(op);
    const unsigned char *data = in_buf_.unreadable();
    if (n != 0) {
        unsigned char *d = in_buf_.at_end(n);
        std::memcpy(d, data_in, n);
        data = d;
    }

    // The reference first.
    uint8_t *r = ref_.data();
    expected_out_.assign(op.length, 0);
    switch (op.kind) {
    case OpKind::Initialize: vakref::initialize(width_, r); break;
    case OpKind::AddBytes: vakref::add_bytes(r, data, op.offset, op.length); break;
    case OpKind::OverwriteBytes: vakref::overwrite_bytes(r, data, op.offset, op.length); break;
    case OpKind::OverwriteWithZeroes: vakref::overwrite_with_zeroes(r, op.length); break;
    case OpKind::ExtractBytes: vakref::extract_bytes(r, expected_out_.data(), op.offset, op.length); break;
    case OpKind::ExtractAndAddBytes:
    case OpKind::ExtractAndAddInPlace:
        vakref::extract_and_add_bytes(r, data, expected_out_.data(), op.offset, op.length);
        break;
    case OpKind::PermuteNrounds: vakref::permute(width_, r, op.rounds); break;
    case OpKind::Permute6: vakref::permute(width_, r, 6); break;
    case OpKind::Permute12: vakref::permute(width_, r, 12); break;
    case OpKind::KernelRound: vakref::one_round(width_, r, vakref::RC[12 - op.k]); break;
    case OpKind::KernelPermute: vakref::permute(width_, r, op.k); break;
    case OpKind::Absorb: vakref::absorb_blocks(width_, r, data, op.k, op.count); break;
    case OpKind::RoundWithVector: vakref::permute_with_vector(r, op.vector); break;
    case OpKind::kCount: break;
    }

    const bool has_output = op.kind == OpKind::ExtractBytes || op.kind == OpKind::ExtractAndAddBytes ||
                            op.kind == OpKind::ExtractAndAddInPlace;
    for (Member &m : members_) {
        unsigned char *out = out_buf_.at_end(op.kind == OpKind::RoundWithVector ? 32 : op.length);
        std::memset(out - kCanaryBytes, kCanary, kCanaryBytes + op.length);
        if (op.kind == OpKind::RoundWithVector) std::memcpy(out, op.vector, 32);
        run_on(m, op, data, out);
        if (n != 0 && std::memcmp(data, data_in, n) != 0) return describe(m, op, "changed its input data");
        if (has_output && op.length != 0) {
            if (std::memcmp(out, expected_out_.data(), op.length) != 0)
                return describe(m, op,
                                "output " + vaktest::hex(out, op.length) + " but the reference gives " +
                                    vaktest::hex(expected_out_.data(), op.length));
        }
        for (unsigned i = 0; i < kCanaryBytes; ++i)
            if (out[-1 - static_cast<int>(i)] != kCanary)
                return describe(m, op, "wrote before its output buffer");
        if (std::memcmp(m.state, r, S_) != 0) {
            unsigned i = 0;
            while (m.state[i] == r[i]) ++i;
            return describe(m, op, "state differs from the reference from byte " + std::to_string(i));
        }
        if (std::string e = check_canaries(m, op); !e.empty()) return e;
    }
    return "";
}

inline std::string Group::hash(int hashbitlen, const unsigned char *msg_in, uint64_t databitlen,
                               long overlap) {
    const std::size_t nbytes = static_cast<std::size_t>((databitlen + 7) / 8);
    if (nbytes > kMaxMessageBytes) std::abort();
    unsigned char want[256];
    std::memset(want, kCanary, sizeof want);
    const int want_rc = vakref::crypt_hash(width_, hashbitlen, msg_in, databitlen, want);
    const std::size_t L = want_rc == 0 ? static_cast<std::size_t>(hashbitlen) / 8 : 0;

    char what[128];
    std::snprintf(what, sizeof what, "CryptHash(%d, %llu bits%s)", hashbitlen,
                  static_cast<unsigned long long>(databitlen),
                  overlap >= 0 && L != 0 ? ", digest over the message" : "");
    auto fail = [&](const Member &m, const std::string &why) {
        return std::string(m.lib->info->name) + ": " + what + ": " + why;
    };

    for (Member &m : members_) {
        ++calls_;
        if (overlap >= 0 && L != 0) {
            // Digest at `at` bytes from the message start, before (negative),
            // over or after it; the rest of the span keeps its bytes.
            const long n = static_cast<long>(nbytes), l = static_cast<long>(L);
            const long at = overlap % (n + l + 1) - l;
            const long lo = std::min(0L, at), hi = std::max(n, at + l);
            unsigned char *span = msg_buf_.at_end(static_cast<std::size_t>(hi - lo));
            std::memset(span, kCanary, static_cast<std::size_t>(hi - lo));
            unsigned char *msg = span - lo;
            if (nbytes != 0) std::memcpy(msg, msg_in, nbytes);
            const int rc = m.lib->crypt_hash(hashbitlen, msg, databitlen, msg + at);
            if (rc != want_rc) return fail(m, "result " + std::to_string(rc));
            if (std::memcmp(msg + at, want, L) != 0)
                return fail(m, "digest at message offset " + std::to_string(at) + " is " +
                                   vaktest::hex(msg + at, L) + " but the reference gives " +
                                   vaktest::hex(want, L));
            for (long i = lo; i < hi; ++i) {
                if (i >= at && i < at + l) continue;
                const unsigned char was = i >= 0 && i < n ? msg_in[i] : kCanary;
                if (msg[i] != was)
                    return fail(m, "digest at message offset " + std::to_string(at) + " changed byte " +
                                       std::to_string(i) + " outside it");
            }
            continue;
        }
        const unsigned char *msg = msg_buf_.unreadable();
        if (nbytes != 0) {
            unsigned char *p = msg_buf_.at_end(nbytes);
            std::memcpy(p, msg_in, nbytes);
            msg = p;
        }
        // Accepted lengths: the digest ends at an inaccessible page; refused
        // ones: 256 canary bytes that must stay as they are.
        const std::size_t span = L != 0 ? L : 256;
        unsigned char *out = out_buf_.at_end(span);
        std::memset(out - kCanaryBytes, kCanary, kCanaryBytes + span);
        const int rc = m.lib->crypt_hash(hashbitlen, msg, databitlen, out);
        if (rc != want_rc)
            return fail(m, "result " + std::to_string(rc) + ", reference " + std::to_string(want_rc));
        if (L != 0 && std::memcmp(out, want, L) != 0)
            return fail(m, "digest " + vaktest::hex(out, L) + " but the reference gives " +
                               vaktest::hex(want, L));
        for (std::size_t i = 0; i < kCanaryBytes + (L != 0 ? 0 : span); ++i)
            if ((out - kCanaryBytes)[i] != kCanary) return fail(m, "wrote outside the digest");
        if (nbytes != 0 && std::memcmp(msg, msg_in, nbytes) != 0) return fail(m, "changed the message");
    }
    return "";
}

}  // namespace vakdiff
