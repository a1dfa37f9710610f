// SPDX-License-Identifier: MIT OR Apache-2.0
// The hash mode: a sponge with a feed-forward after every absorbed block.
//
// Written once against the state interface and bound by each library to its
// own width and operations (see CryptHash_AlgorithmInstance.cpp).  The
// command-line tool binds the same template to operations loaded at run time,
// and libvak's streaming hasher drives SpongeRef over the state it keeps in
// the caller's vak_hasher, so the padding rules exist in this one place only.
//
// An Ops type provides, as members callable on a const object:
//   initialize(state), add_bytes(state, data, offset, length),
//   permute12(state), extract_bytes(state, out, offset, length)
// and optionally absorb_kernel(rate_bytes), returning a function that absorbs
// a run of whole blocks with the feed-forward (or nullptr for none).
//
// Every branch depends on lengths only, never on message or state bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vak_names.h"

namespace vak::mode::inline VAK_NAMESPACE {

using AbsorbKernel = void (*)(void *state, const unsigned char *data, uint64_t count);

// Digest lengths the mode accepts, checked in the order the result is defined:
// non-positive, not whole bytes, then not one of the three sizes.
constexpr bool accepted_digest_bits(int hashbitlen) {
    if (hashbitlen <= 0) return false;
    if (hashbitlen % 8 != 0) return false;
    return hashbitlen == 512 || hashbitlen == 768 || hashbitlen == 1024;
}

// Bytes of message per block: width - 64 - hashbitlen bits.
constexpr unsigned rate_bytes(unsigned width, int hashbitlen) {
    return (width - 64u - static_cast<unsigned>(hashbitlen)) / 8u;
}

// Clears working storage in a way the compiler may not drop.
inline void wipe(void *p, std::size_t n) {
    std::memset(p, 0, n);
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

// The padding after a message's last bit: these suffix bits, then zero bits
// up to the last bit of a block, which is set (kPadFinal in its last byte).
inline constexpr unsigned char kPadSuffix[3] = {0, 1, 1};
inline constexpr unsigned char kPadFinal = 0x01;

// The last 64-bit word of a block (rates are whole words) holding only the
// padding's final bit.
inline constexpr uint64_t final_pad_word = uint64_t{kPadFinal} << 56;

// The suffix bits that follow the first o bits of a little-endian 64-bit
// word, o + 3 <= 64, in a word otherwise zero.
constexpr uint64_t pad_suffix_word(unsigned o) {
    uint64_t w = 0;
    for (unsigned i = 0; i < sizeof kPadSuffix; ++i, ++o)
        if (kPadSuffix[i]) w |= uint64_t{0x80u >> (o % 8u)} << (8u * (o / 8u));
    return w;
}

// Adds the padding after the first o bits (o < rate * 8) of block, a
// message's last bits, the rest of block zero: one block, or two when fewer
// than four bit positions are left after the message.  A complete block
// that is not the last goes to next(block), which returns where the
// following block is built (rate zero bytes: the same buffer cleared, or
// another).  The last block is left where it was built.  Returns the number
// of blocks.
template <class Next>
unsigned pad_bits(unsigned rate, unsigned o, unsigned char *block, Next &&next) {
    const unsigned rate_bits = rate * 8u;
    unsigned blocks = 1;
    auto flush = [&] {
        block = next(block);
        o = 0;
        ++blocks;
    };
    // A full buffer is absorbed before the next bit.
    for (unsigned char bit : kPadSuffix) {
        if (o == rate_bits) flush();
        if (bit) block[o / 8u] |= static_cast<unsigned char>(0x80u >> (o % 8u));
        ++o;
    }
    if (o == rate_bits) flush();
    block[rate - 1u] |= kPadFinal;
    return blocks;
}

// Builds the padded final block or blocks of a message in block (rate
// bytes, zero on entry) as pad_bits does.  tail holds k < rate whole bytes,
// followed by one more byte whose nbits most significant bits end the
// message when nbits > 0.  The hash mode absorbs each block at once;
// libvak's many-message lanes copy the tail themselves and call pad_bits.
template <class Next>
unsigned pad_final(unsigned rate, const unsigned char *tail, unsigned k, unsigned nbits, unsigned char *block,
                   Next &&next) {
    if (k != 0) std::memcpy(block, tail, k);
    if (nbits != 0) block[k] = static_cast<unsigned char>(tail[k] & (0xFFu << (8u - nbits)));
    return pad_bits(rate, 8u * k + nbits, block, next);
}

// Drives one hash over storage the caller owns: the state and a scratch
// buffer for the feed-forward copy, each Width / 8 bytes at any alignment.
// Nothing is kept in the object but the rate and the digest length, so the
// state may live inside a longer-lived struct (a streaming hasher) and the
// copy on the stack of each call.  The caller clears both when done.
template <unsigned Width, class Ops>
class SpongeRef {
public:
    static constexpr unsigned state_bytes = Width / 8;
    static constexpr unsigned max_rate = rate_bytes(Width, 512);

    // hashbitlen must be accepted (accepted_digest_bits).
    SpongeRef(const Ops &ops, int hashbitlen, unsigned char *state, unsigned char *copy)
        : ops_(ops),
          rate_(rate_bytes(Width, hashbitlen)),
          digest_bytes_(static_cast<unsigned>(hashbitlen) / 8u),
          state_(state),
          copy_(copy) {}

    unsigned rate() const { return rate_; }

    // Sets the state to the start of a hash.
    void start() { ops_.initialize(state_); }

    // Absorbs count whole blocks straight from the caller's buffer.
    void absorb_blocks(const unsigned char *data, uint64_t count) {
        if constexpr (requires { ops_.absorb_kernel(0u); }) {
            if (count != 0) {
                if (AbsorbKernel kernel = ops_.absorb_kernel(rate_)) {
                    kernel(state_, data, count);
                    return;
                }
            }
        }
        for (uint64_t i = 0; i < count; ++i, data += rate_) absorb_block(data);
    }

    // Pads and absorbs the end of the message, then writes the digest.
    // tail holds k < rate whole bytes, followed by one more byte whose nbits
    // most significant bits end the message when nbits > 0.
    void finish(const unsigned char *tail, unsigned k, unsigned nbits, unsigned char *hashval) {
        unsigned char block[max_rate] = {};
        pad_final(rate_, tail, k, nbits, block, [this](unsigned char *full) {
            absorb_block(full);
            std::memset(full, 0, rate_);
            return full;
        });
        absorb_block(block);
        wipe(block, sizeof block);
        squeeze(hashval);
    }

private:
    void absorb_block(const unsigned char *block) {
        ops_.add_bytes(state_, block, 0u, rate_);
        std::memcpy(copy_, state_, state_bytes);
        ops_.permute12(state_);
        for (unsigned i = 0; i < state_bytes; i += 8) {
            uint64_t a, b;
            std::memcpy(&a, state_ + i, 8);
            std::memcpy(&b, copy_ + i, 8);
            a ^= b;
            std::memcpy(state_ + i, &a, 8);
        }
    }

    void squeeze(unsigned char *hashval) {
        unsigned done = 0;
        for (;;) {
            unsigned n = digest_bytes_ - done < rate_ ? digest_bytes_ - done : rate_;
            ops_.extract_bytes(state_, hashval + done, 0u, n);
            done += n;
            if (done >= digest_bytes_) return;
            ops_.permute12(state_);
        }
    }

    const Ops &ops_;
    const unsigned rate_;
    const unsigned digest_bytes_;
    unsigned char *const state_;
    // The feed-forward copy of the state; cleared by its owner.
    unsigned char *const copy_;
};

// A hash whose storage lives in the object: started when constructed,
// cleared when destroyed.
template <unsigned Width, class Ops>
class Sponge : public SpongeRef<Width, Ops> {
public:
    // hashbitlen must be accepted (accepted_digest_bits).
    Sponge(const Ops &ops, int hashbitlen) : SpongeRef<Width, Ops>(ops, hashbitlen, state_, copy_) {
        this->start();
    }
    ~Sponge() {
        wipe(state_, sizeof state_);
        wipe(copy_, sizeof copy_);
    }
    Sponge(const Sponge &) = delete;
    Sponge &operator=(const Sponge &) = delete;

private:
    alignas(32) unsigned char state_[Width / 8];
    alignas(32) unsigned char copy_[Width / 8];
};

// The one-shot hash: 0 on success, 1 (nothing written) for a refused length.
template <unsigned Width, class Ops>
int crypt_hash(const Ops &ops, int hashbitlen, const unsigned char *data, uint64_t databitlen,
               unsigned char *hashval) {
    if (!accepted_digest_bits(hashbitlen)) return 1;
    Sponge<Width, Ops> sponge(ops, hashbitlen);
    const uint64_t nbytes = databitlen / 8u;
    const unsigned nbits = static_cast<unsigned>(databitlen % 8u);
    const uint64_t blocks = nbytes / sponge.rate();
    const uint64_t position = blocks * sponge.rate();
    sponge.absorb_blocks(data, blocks);
    sponge.finish(data + position, static_cast<unsigned>(nbytes - position), nbits, hashval);
    return 0;
}

}  // namespace vak::mode::inline VAK_NAMESPACE
