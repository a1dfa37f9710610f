// SPDX-License-Identifier: MIT OR Apache-2.0
// The scheduler of the many-message path: which message is in which lane,
// its blocks, its padding and its digest.  The lane engines (lane_set.hpp) only
// run steps; everything here branches on lengths and counts alone.
//
// Each lane goes through the blocks of one message: its whole blocks,
// straight from the caller's buffer; then its one or two padded final
// blocks, built when the message enters the lane in the lane's block
// buffer (the tail copied, then the hash mode's own padding bits,
// vak::mode::pad_bits), where the engine turns by itself after the last
// whole block (LaneSet::turn); then, for a digest longer than the rate,
// squeeze steps (a zero block, no feed-forward).  The engine writes a
// lane's digest bytes to the caller's buffer after the run in which its
// padding or a squeeze step ends (LaneSet::out).  A run of steps lasts
// until the first lane reaches the end of its padding or a squeeze step,
// so a lane whose message ends takes the next waiting message at once, and
// a long message runs on beside many short ones.
//
// Messages so short that they fit with their padding in one block, the
// padding's first bits in the word of their last bytes, take one step each:
// they go first, N at a time, through the engine for one step from the zero
// state (OneStepSet), which puts their blocks together in registers; only the
// last few (fewer than N) go through the lanes.
//
// When no message waits and only a few lanes still absorb message blocks,
// those lanes are taken out and finished by the flavour of the code path
// (its absorb and finish, one message at a time), which is then faster than
// running mostly idle lanes; so is a batch that small from the start.
#include "scheduler.hpp"

#include <cstring>

#include "cpu_features.hpp"
#include "dispatch.hpp"
#include "hasher.hpp"
#include "lane_set.hpp"
#include "vak/hash.h"
#include "vak_mode.hpp"
#include "vak_stack_clear.hpp"
#include "vak_state_bytes.hpp"

namespace vak::lib {
namespace {

using vak::bytes::load64;
using vak::bytes::store64;

}  // namespace

// One call, or the hashers of one algorithm in a call: the algorithm, the
// flavour of its width and the arrays.
struct Job {
    // one_shot: vak_hash_many, from the zero state to digests; update: the
    // pieces of vak_hasher_update_many, from each hasher's state back to
    // it; final: vak_hasher_final_many, from each hasher's state and tail
    // to digests.
    enum Kind : unsigned { one_shot, update, final } kind;
    const Flavour &flavour;
    unsigned width;
    int bits;
    unsigned rate;    // bytes per block
    unsigned digest;  // digest bytes
    size_t count;
    const void *const *messages;  // or the pieces of update
    const size_t *nbytes;
    const uint64_t *nbits;
    unsigned char *digests;
    vak_hasher *const *hashers;  // update, final: those of algorithm alone
    uint32_t algorithm;

    const unsigned char *data(size_t i) const { return static_cast<const unsigned char *>(messages[i]); }
    uint64_t whole_bytes(size_t i) const { return nbytes ? uint64_t{nbytes[i]} : nbits[i] / 8u; }
    unsigned extra_bits(size_t i) const { return nbytes ? 0u : static_cast<unsigned>(nbits[i] % 8u); }
    unsigned char *out(size_t i) const { return digests + i * digest; }
    Hasher &hasher(size_t i) const { return *as_hasher(hashers[i]); }
    bool mine(size_t i) const { return kind == one_shot || hasher(i).algorithm == algorithm; }
};

namespace {

// whole / rate: a constant divisor for each rate, a multiplication instead
// of a 64-bit division (tens of cycles).
uint64_t blocks_in(uint64_t whole, unsigned rate) {
    switch (rate) {
    case 24: return whole / 24u;
    case 56: return whole / 56u;
    case 88: return whole / 88u;
    case 120: return whole / 120u;
    default: return whole / rate;
    }
}

// Finishes message i from state, which has absorbed its whole blocks before
// at: absorbs the rest and pads, then writes the digest.
void finish_alone(const Job &job, size_t i, unsigned char *state, const unsigned char *at) {
    const unsigned char *data = job.data(i);
    const uint64_t whole = job.whole_bytes(i);
    const uint64_t blocks = blocks_in(whole, job.rate);
    const unsigned char *tail = data + blocks * job.rate;
    if (at != tail) job.flavour.absorb(state, job.bits, at, static_cast<uint64_t>(tail - at) / job.rate);
    job.flavour.finish(state, job.bits, tail, static_cast<unsigned>(whole - blocks * job.rate),
                       job.extra_bits(i), job.out(i));
}

#if defined(VAK_CT_PLANT)
// The constant-time checks' planted faults (VAK_CT_PLANT: the planted copy
// of libvak that tests/assurance builds and only disassembles; never in
// libvak): a branch on a message byte in the few-message path, a table read
// at a message byte in the 8-lane scheduler, a message word passed by value
// to a helper built for AVX-512 (tests/assurance/ct/planted_helper.cpp).
extern "C" void vak_ct_plant_helper(uint64_t word);
#endif

// Message i through the flavour alone.
void hash_alone(const Job &job, size_t i) {
    const uint64_t whole = job.whole_bytes(i);
#if defined(VAK_CT_PLANT)
    if (whole != 0 && (job.data(i)[0] & 1)) __asm__ __volatile__("nop");
#endif
    if (whole <= UINT64_MAX / 8u) {
        job.flavour.hash(job.bits, job.data(i), whole * 8u + job.extra_bits(i), job.out(i));
        return;
    }
    alignas(32) unsigned char state[1536 / 8];
    job.flavour.start(state);
    finish_alone(job, i, state, job.data(i));
    vak::mode::wipe(state, sizeof state);
}

// Zeroes the n bytes at pad, n rounded up to a multiple of 16 (the buffer
// holds two blocks of rate bytes, 2 * rate a multiple of 16): 16-byte
// stores that the compiler cannot turn into a call of memset or into rep
// stos, both slow to start for so few bytes (the asm hides that the value
// is zero).
void clear_pad(unsigned char *pad, unsigned n) {
    using Chunk = long long __attribute__((vector_size(16), aligned(16)));
    Chunk zero = {};
    __asm__("" : "+x"(zero));
    for (unsigned i = 0; i < n; i += sizeof(Chunk)) *reinterpret_cast<Chunk *>(pad + i) = zero;
}

// Copies the k < 128 bytes at tail to pad, inline (memcpy of a length known only
// at run time is a call): 16-byte pieces, the last one overlapping the one
// before; 8, 4 or single bytes below 16 bytes, likewise.  Reads and writes
// no byte past k.
void copy_tail(unsigned char *pad, const unsigned char *tail, unsigned k) {
    using Chunk = long long __attribute__((vector_size(16)));
    auto copy16 = [&](unsigned at) {
        Chunk c;
        std::memcpy(&c, tail + at, sizeof c);
        std::memcpy(pad + at, &c, sizeof c);
    };
    if (k >= 16) {
        for (unsigned j = 0; j + 16 < k; j += 16) copy16(j);
        copy16(k - 16);
    } else if (k >= 8) {
        store64(pad, load64(tail));
        store64(pad + k - 8, load64(tail + k - 8));
    } else if (k >= 4) {
        uint32_t a, b;
        std::memcpy(&a, tail, 4);
        std::memcpy(&b, tail + k - 4, 4);
        std::memcpy(pad, &a, 4);
        std::memcpy(pad + k - 4, &b, 4);
    } else {
        for (unsigned j = 0; j < k; ++j) pad[j] = tail[j];
    }
}

// What the engines read in the lanes that squeeze or stand idle.
alignas(64) constexpr unsigned char zero_block[VAK_MAX_BLOCK_BYTES] = {};

// Whether message i is hashed in one step (see OneStepSet): it is shorter
// than a block, its padding fits in the same block and the padding's suffix
// in the 64-bit word of its last bytes.
bool in_one_step(const Job &job, size_t i) {
    const uint64_t whole = job.whole_bytes(i);
    if (whole >= job.rate) return false;
    constexpr unsigned suffix = sizeof vak::mode::kPadSuffix;
    const unsigned o = 8u * static_cast<unsigned>(whole) + job.extra_bits(i);
    return o + suffix < 8u * job.rate && o % 64u + suffix <= 64u;
}

// Word whole / 8 of the padded block of message i, which is hashed in one
// step: its last whole % 8 bytes and its last bits, then the padding's
// suffix.
uint64_t last_word(const Job &job, size_t i) {
    const unsigned char *data = job.data(i);
    const unsigned whole = static_cast<unsigned>(job.whole_bytes(i));
    const unsigned r = whole % 8u, extra = job.extra_bits(i);
    uint64_t w = 0;
    if (whole >= 8u) {
        if (r != 0) w = load64(data + whole - 8u) >> (64u - 8u * r);
    } else {
        for (unsigned j = 0; j < r; ++j) w |= uint64_t{data[j]} << (8u * j);
    }
    if (extra != 0)
        w |= uint64_t{static_cast<unsigned char>(data[whole] & (0xFFu << (8u - extra)))} << (8u * r);
    return w | vak::mode::pad_suffix_word(8u * r + extra);
}

// The messages one_step_batches did: every one that takes one step below
// index below, count in all.
struct OneStepDone {
    size_t below = 0;
    size_t count = 0;
};

// Hashes the messages that take one step, N at a time in the order they
// come; the last ones, fewer than N, are left to the lanes.
template <unsigned N>
OneStepDone one_step_batches(const Job &job, OneStepEngine<N> engine) {
    OneStepSet<N> set;
    unsigned n = 0;
    OneStepDone done;
    for (size_t i = 0; i < job.count; ++i) {
        if (!in_one_step(job, i)) continue;
        set.last[n] = last_word(job, i);
        // An empty message may be NULL; the engine's masked loads read
        // nothing of it, but their address stays a real one.
        set.block[n] = reinterpret_cast<uintptr_t>(job.data(i) ? job.data(i) : zero_block);
        set.words[n] = job.whole_bytes(i) / 8u;
        set.out[n] = reinterpret_cast<uintptr_t>(job.out(i));
        if (++n == N) {
            engine(&set, job.rate / 8u, job.digest / 8u);
            n = 0;
            done.below = i + 1;
            done.count += N;
        }
    }
    vak::mode::wipe(&set, sizeof set);
    return done;
}

template <unsigned N>
class Scheduler {
public:
    using Engine = StepEngine<N>;

    // Lanes still absorbing whole blocks, when nothing waits, that are
    // handed to the flavour: 8 lanes run about three times as fast as one
    // message alone, 4 lanes about twice.
    static constexpr unsigned hand_off = N == 8 ? 2 : 1;

    // Every lane's padded blocks start zero, and are cleared again when
    // the lane is done with them.  The messages below done_below that take
    // one step are done already.
    Scheduler(const Job &job, Engine engine, size_t done_below)
        : job_(job), engine_(engine), done_below_(done_below) {
        skip();
        if (padded())
            for (unsigned i = 0; i < N; ++i) clear_pad(w_.pad[i], 2 * job_.rate);
    }

    // An update's lanes use no padded blocks.
    ~Scheduler() {
        vak::mode::wipe(&w_.set, sizeof w_.set);
        vak::mode::wipe(w_.lane, sizeof w_.lane);
        if (padded()) vak::mode::wipe(w_.pad, sizeof w_.pad);
    }

    void run() {
        for (unsigned i = 0; i < N; ++i) take_next(i);
        for (;;) {
            if (next_ == job_.count) {
                unsigned active = 0;
                for (unsigned i = 0; i < N; ++i) active += w_.lane[i].phase != idle;
                if (active <= hand_off)
                    for (unsigned i = 0; i < N; ++i)
                        if (w_.lane[i].phase == absorb && w_.lane[i].left > w_.lane[i].pads) take_out(i);
            }
            uint64_t steps = 0;
            for (unsigned i = 0; i < N; ++i) {
                const Lane &l = w_.lane[i];
                if (l.phase == idle) continue;
                const uint64_t n = l.phase == squeeze ? 1 : l.left;
                if (steps == 0 || n < steps) steps = n;
            }
            if (steps == 0) return;
            for (unsigned i = 0; i < N; ++i) ask_out(i, steps);
            engine_(&w_.set, job_.rate / 8u, steps);
            for (unsigned i = 0; i < N; ++i) advance(i, steps);
        }
    }

private:
    // absorb: the lane's whole blocks (as many as the lane's turn says),
    // then its padded blocks if it ends in a digest.
    enum Phase : unsigned { idle, absorb, squeeze };

    struct Lane {
        size_t index;   // of its message or hasher
        uint64_t left;  // steps left in this phase
        unsigned phase;
        unsigned pads;    // padded final blocks: 1 or 2, or 0 for a hasher's update
        unsigned output;  // digest bytes written
        unsigned k;       // the bytes at tail: the message's last bytes, or those a hasher keeps
        const unsigned char *tail;
        unsigned char *out;  // the digest, or the hasher's state
    };

    struct Work {
        LaneSet<N> set;
        // Each lane's padded final blocks, one after the other at the rate.
        alignas(64) unsigned char pad[N][2 * VAK_MAX_BLOCK_BYTES];
        Lane lane[N];
    };

    // Lane i's blocks from block on, every stride bytes, and after turn
    // steps (if not 0) from then on.
    void point(unsigned i, const unsigned char *block, uint64_t stride, bool feed, uint64_t turn = 0,
               const unsigned char *then = zero_block) {
        w_.set.block[i] = reinterpret_cast<uintptr_t>(block);
        w_.set.stride[i] = stride;
        w_.set.feed[i] = feed ? ~uint64_t{0} : 0;
        w_.set.turn[i] = turn;
        w_.set.then[i] = reinterpret_cast<uintptr_t>(then);
    }

    bool padded() const { return job_.kind != Job::update; }

    // Whether item i takes a lane of this run.  An update too short to
    // fill its hasher's block is done here: its bytes join the tail.
    bool needs_lane(size_t i) {
        switch (job_.kind) {
        case Job::one_shot: return !(i < done_below_ && in_one_step(job_, i));
        case Job::final: return job_.mine(i);
        case Job::update: break;
        }
        if (!job_.mine(i)) return false;
        Hasher &h = job_.hasher(i);
        const size_t n = job_.nbytes[i];
        if (n >= job_.rate - h.buffered) return true;
        if (n != 0) std::memcpy(h.tail + h.buffered, job_.data(i), n);
        h.buffered += static_cast<uint32_t>(n);
        return false;
    }

    // Moves next_ to the next item that takes a lane.
    void skip() {
        while (next_ < job_.count && !needs_lane(next_)) ++next_;
    }

    // Lane i's state from the state bytes at state.
    void load_state(unsigned i, const unsigned char *state) {
        w_.set.fresh[i] = 0;
        for (unsigned j = 0; j < job_.width / 64u; ++j) w_.set.state[j][i] = load64(state + 8 * j);
    }

    // Builds lane i's padded blocks from the k bytes at tail and the extra
    // bits of tail[k]; the lane then absorbs blocks whole blocks from data
    // and its padded blocks.
    void enter_padded(unsigned i, const unsigned char *data, uint64_t blocks, const unsigned char *tail,
                      unsigned k, unsigned extra, unsigned char *out) {
        Lane &l = w_.lane[i];
        unsigned char *pad = w_.pad[i];
        l.output = 0;
        l.k = k;
        l.tail = tail;
        l.out = out;
        copy_tail(pad, tail, k);
#if defined(VAK_CT_PLANT)
        if constexpr (N == 8) {
            static const unsigned char table[256] = {1};
            static volatile unsigned char sink;
            if (k != 0) sink = table[tail[0]];
        }
#endif
        if (extra != 0) pad[k] = static_cast<unsigned char>(tail[k] & (0xFFu << (8u - extra)));
        l.pads = vak::mode::pad_bits(job_.rate, 8u * k + extra, pad,
                                     [this](unsigned char *full) { return full + job_.rate; });
        l.phase = absorb;
        l.left = blocks + l.pads;
        if (blocks != 0)
            point(i, data, job_.rate, true, blocks, pad);
        else
            point(i, pad, job_.rate, true);
    }

    // Lane i with the next item that needs one, if any.
    [[gnu::flatten]] void take_next(unsigned i) {
        Lane &l = w_.lane[i];
        if (next_ == job_.count) {
            l.phase = idle;
            w_.set.fresh[i] = ~uint64_t{0};
            point(i, zero_block, 0, false);
            return;
        }
        const size_t m = next_++;
        skip();
        l.index = m;
        switch (job_.kind) {
        case Job::one_shot: {
            // From the zero state.
            w_.set.fresh[i] = ~uint64_t{0};
            const uint64_t whole = job_.whole_bytes(m);
            const uint64_t blocks = blocks_in(whole, job_.rate);
            enter_padded(i, job_.data(m), blocks, job_.data(m) + blocks * job_.rate,
                         static_cast<unsigned>(whole - blocks * job_.rate), job_.extra_bits(m), job_.out(m));
            return;
        }
        case Job::final: {
            const Hasher &h = job_.hasher(m);
            load_state(i, h.state);
            enter_padded(i, nullptr, 0, h.tail, h.buffered, h.partial_bits, job_.out(m));
            return;
        }
        case Job::update: break;
        }
        // The hasher's block completed from the piece, if it holds bytes,
        // then the piece's whole blocks; the rest it keeps.
        Hasher &h = job_.hasher(m);
        load_state(i, h.state);
        const unsigned char *p = job_.data(m);
        size_t n = job_.nbytes[m];
        const unsigned first = h.buffered != 0;
        if (first) {
            const unsigned take = job_.rate - h.buffered;
            copy_tail(h.tail + h.buffered, p, take);
            p += take;
            n -= take;
        }
        const uint64_t blocks = blocks_in(n, job_.rate);
        l.phase = absorb;
        l.pads = 0;
        l.output = 0;
        l.left = first + blocks;
        l.tail = p + blocks * job_.rate;
        l.k = static_cast<unsigned>(n - blocks * job_.rate);
        l.out = h.state;
        if (first && blocks != 0)
            point(i, h.tail, job_.rate, true, 1, p);
        else
            point(i, first ? h.tail : p, job_.rate, true);
    }

    // The next digest bytes of lane i, at most a rate's worth (a whole
    // number of words).
    unsigned out_bytes(unsigned i) const {
        const unsigned left = job_.digest - w_.lane[i].output;
        return left < job_.rate ? left : job_.rate;
    }

    // Where the engine writes lane i's state after a run of steps steps:
    // to its hasher when its update ends with the run; the next digest
    // bytes when its padding ends with the run or it squeezes; else
    // nowhere.
    void ask_out(unsigned i, uint64_t steps) {
        const Lane &l = w_.lane[i];
        w_.set.out[i] = 0;
        w_.set.out_words[i] = 0;
        if (!((l.phase == absorb && l.left == steps) || l.phase == squeeze)) return;
        w_.set.out[i] = reinterpret_cast<uintptr_t>(l.out + l.output);
        w_.set.out_words[i] = l.pads == 0 ? job_.width / 64u : out_bytes(i) / 8u;
    }

    // Lane i's digest bytes that the engine wrote: true when the digest is
    // complete.
    bool read_out(unsigned i) {
        Lane &l = w_.lane[i];
        l.output += out_bytes(i);
        return l.output == job_.digest;
    }

    // Lane i's item done: a hasher keeps the rest of its piece, or is
    // finished.
    void done(unsigned i) {
        const Lane &l = w_.lane[i];
        if (job_.kind == Job::update) {
            Hasher &h = job_.hasher(l.index);
            copy_tail(h.tail, l.tail, l.k);
            h.buffered = l.k;
        } else if (job_.kind == Job::final) {
            vak_hasher *h = job_.hashers[l.index];
            vak::mode::wipe(h, sizeof *h);
            as_hasher(h)->marker = finished;
        }
    }

    void advance(unsigned i, uint64_t steps) {
        Lane &l = w_.lane[i];
        switch (l.phase) {
        case absorb:
            if ((l.left -= steps) != 0) return;
            if (l.pads == 0) break;
            clear_pad(w_.pad[i], l.pads * job_.rate);
            if (read_out(i)) break;
            l.phase = squeeze;
            point(i, zero_block, 0, false);
            return;
        case squeeze:
            if (read_out(i)) break;
            return;
        default: return;
        }
        done(i);
        take_next(i);
    }

    // Lane i's item, still in its whole blocks, finished by the flavour;
    // the lane takes the next.  An update's state goes to its hasher and
    // is advanced there.
    void take_out(unsigned i) {
        handed_off_ = true;
        Lane &l = w_.lane[i];
        alignas(32) unsigned char copy[1536 / 8];
        unsigned char *state = l.pads == 0 ? l.out : copy;
        // A lane that took its message after the last step is still fresh:
        // its state is the zero state, not what its row holds.
        const uint64_t keep = ~w_.set.fresh[i];
        for (unsigned j = 0; j < job_.width / 64u; ++j) store64(state + 8 * j, w_.set.state[j][i] & keep);
        const auto *block = reinterpret_cast<const unsigned char *>(static_cast<uintptr_t>(w_.set.block[i]));
        uint64_t whole = l.left - l.pads;
        // An update's completed block before its piece's blocks.
        if (const uint64_t turn = w_.set.turn[i]; turn != 0 && turn < whole) {
            job_.flavour.absorb(state, job_.bits, block, turn);
            block = reinterpret_cast<const unsigned char *>(static_cast<uintptr_t>(w_.set.then[i]));
            whole -= turn;
        }
        job_.flavour.absorb(state, job_.bits, block, whole);
        if (l.pads != 0) {
            job_.flavour.finish(state, job_.bits, l.tail, l.k, job_.extra_bits(l.index), l.out);
            vak::mode::wipe(copy, sizeof copy);
            clear_pad(w_.pad[i], l.pads * job_.rate);
        }
        done(i);
        take_next(i);
    }

public:
    // Whether a lane went to the flavour, whose frames reach deeper.
    bool handed_off() const { return handed_off_; }

private:
    const Job &job_;
    const Engine engine_;
    const size_t done_below_;
    size_t next_ = 0;
    bool handed_off_ = false;
    Work w_;
};

// The stack below run_lanes that it clears before it returns: the
// engines' frames (the one-step engines' rows, the AVX2 engines' scratch)
// and the flavour's after a hand-off reach about 6 KiB down; an update's
// step engines without a hand-off, under 2 KiB (clearing 8 KiB costs a
// many-hasher update of 1 KiB pieces about 6 %).
constexpr size_t kManyClearedStackBytes = 8192;
constexpr size_t kStepsClearedStackBytes = 4096;

// Hasher i of a final job through the flavour alone.
void final_alone(const Job &job, size_t i) {
    finish_hasher(job.hasher(i), job.flavour, job.bits, job.out(i));
}

// The job one item at a time, by the flavour.
void run_alone(const Job &job) {
    for (size_t i = 0; i < job.count; ++i) {
        if (!job.mine(i)) continue;
        switch (job.kind) {
        case Job::one_shot: hash_alone(job, i); break;
        case Job::update:
            if (job.nbytes[i] != 0)
                add_bytes(job.hasher(i), job.flavour, job.bits, job.rate, job.data(i), job.nbytes[i]);
            break;
        case Job::final: final_alone(job, i); break;
        }
    }
}

template <unsigned N, auto steps, auto one_step>
[[gnu::noinline]] void run_lanes(const Job &job) {
    constexpr unsigned hand_off = Scheduler<N>::hand_off;
#if defined(VAK_CT_PLANT)
    if constexpr (N == 8)
        if (job.kind == Job::one_shot && job.count != 0 && job.whole_bytes(0) >= 8)
            vak_ct_plant_helper(load64(job.data(0)));
#endif
    size_t done_below = 0;
    bool deep = job.kind != Job::update;
    switch (job.kind) {
    case Job::one_shot: {
        if (job.count <= hand_off) return run_alone(job);
        const OneStepDone done = one_step_batches<N>(job, one_step);
        if (done.count == job.count) break;
        done_below = done.below;
        [[fallthrough]];
    }
    case Job::update: {
        Scheduler<N> scheduler(job, steps, done_below);
        scheduler.run();
        deep |= scheduler.handed_off();
        break;
    }
    case Job::final: {
        // The padded blocks through the lanes when more than a hand-off's
        // worth of hashers end at once.
        size_t mine = 0;
        for (size_t i = 0; i < job.count && mine <= hand_off; ++i) mine += job.mine(i);
        if (mine <= hand_off) return run_alone(job);
        Scheduler<N> scheduler(job, steps, 0);
        scheduler.run();
        break;
    }
    }
    // What the engines and the flavour left below this frame.
    if (deep)
        vak::mode::clear_stack_below<kManyClearedStackBytes>();
    else
        vak::mode::clear_stack_below<kStepsClearedStackBytes>();
}

}  // namespace

// The rows' lane engines (LaneEngine).
extern "C" {
extern const LaneEngine vak_lane_engine1280_one = {1, run_alone};
extern const LaneEngine vak_lane_engine1536_one = {1, run_alone};
#if defined(__x86_64__)
extern const LaneEngine vak_lane_engine1280_avx2 = {4, run_lanes<4, lanes1280_avx2, one_step1280_avx2>};
extern const LaneEngine vak_lane_engine1536_avx2 = {4, run_lanes<4, lanes1536_avx2, one_step1536_avx2>};
extern const LaneEngine vak_lane_engine1280_avx512 = {8, run_lanes<8, lanes1280_avx512, one_step1280_avx512>};
extern const LaneEngine vak_lane_engine1536_avx512 = {8, run_lanes<8, lanes1536_avx512, one_step1536_avx512>};
#endif
}

unsigned many_lanes(unsigned width) { return lanes_for(width).lanes; }

namespace {

// One job of the algorithm (width, bits) on the lanes of the width's code
// path; then clears the vector registers, where the scheduler's copies of
// the tails (memcpy) may leave message bytes.
void run_job(Job::Kind kind, unsigned width, int bits, size_t count, const void *const data[],
             const size_t nbytes[], const uint64_t nbits[], unsigned char *digests,
             vak_hasher *const hashers[], uint32_t algorithm) {
    const Job job{kind,
                  flavour_for(width),
                  width,
                  bits,
                  vak::mode::rate_bytes(width, bits),
                  static_cast<unsigned>(bits) / 8u,
                  count,
                  data,
                  nbytes,
                  nbits,
                  digests,
                  hashers,
                  algorithm};
    lanes_for(width).run(job);
    clear_vector_registers();
}

}  // namespace

void hash_many(unsigned width, int bits, size_t count, const void *const messages[], const size_t nbytes[],
               const uint64_t nbits[], unsigned char *digests) {
    run_job(Job::one_shot, width, bits, count, messages, nbytes, nbits, digests, nullptr, 0);
}

void update_many(unsigned width, int bits, uint32_t algorithm, vak_hasher *const hashers[], size_t count,
                 const void *const data[], const size_t nbytes[]) {
    run_job(Job::update, width, bits, count, data, nbytes, nullptr, nullptr, hashers, algorithm);
}

void final_many(unsigned width, int bits, uint32_t algorithm, vak_hasher *const hashers[], size_t count,
                unsigned char *digests) {
    run_job(Job::final, width, bits, count, nullptr, nullptr, nullptr, digests, hashers, algorithm);
}

}  // namespace vak::lib
