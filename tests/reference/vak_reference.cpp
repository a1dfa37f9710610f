// SPDX-License-Identifier: MIT OR Apache-2.0
// Plain model of the Vak permutations and hash; see vak_reference.hpp.
#include "vak_reference.hpp"

#include <bit>
#include <stdexcept>

namespace vakref {

// Models the Vak permutation and hash, with one round function serving both widths through a table
// of shapes. A round decodes the state bytes into lanes, runs its steps on them and encodes the
// result into the same buffer, so the caller's state is what carries over from one call to the
// next. The hash pads the message into whole blocks, absorbs them with a feed-forward, then
// alternates extraction and permutation until the digest is full. A width other than 1280 or 1536
// throws where its shape is looked up.
const uint64_t RC[12] = {
    0x58, 0x38, 0x3c0, 0xd0, 0x120, 0x14, 0x60, 0x2c, 0x380, 0xf0, 0x1a0, 0x12,
};

namespace {

constexpr unsigned kMaxPlanes = 5;
constexpr unsigned kMaxLanes = 8;

// Everything that distinguishes the two widths. Plane y is moved by rho as
// new[x] = rotl(old[(x - shift[y]) mod lanes], rot[y]).
struct Shape {
    unsigned planes;
    unsigned lanes;  // lanes per plane
    // Each distance is below lanes, which the index arithmetic in rho relies on.
    unsigned shift[kMaxPlanes];
    unsigned rot[kMaxPlanes];
    unsigned theta_rot[2];
};

constexpr Shape kShape1280 = {5, 4, {0, 1, 3, 0, 2}, {0, 5, 24, 1, 3}, {5, 14}};
constexpr Shape kShape1536 = {3, 8, {0, 3, 5}, {0, 3, 0}, {20, 56}};

const Shape &shape_of(unsigned width) {
    if (width == 1280) return kShape1280;
    if (width == 1536) return kShape1536;
    throw std::invalid_argument("vakref: width must be 1280 or 1536");
}

// Sized for the larger of each dimension: width 1280 leaves x = 4..7 at zero and width 1536 leaves
// planes 3 and 4 at zero, so loops must take their bounds from the Shape.
struct Lanes {
    uint64_t a[kMaxPlanes][kMaxLanes] = {};  // a[y][x]
};

// Lane A[y][x] has index i = lanes * y + x and lives in bytes 8i .. 8i + 7,
// least significant byte first.
Lanes decode(const Shape &s, const uint8_t *state) {
    Lanes A;
    for (unsigned y = 0; y < s.planes; ++y)
        for (unsigned x = 0; x < s.lanes; ++x) {
            const uint8_t *p = state + 8 * (s.lanes * y + x);
            uint64_t w = 0;
            // The byte is widened to 64 bits before the shift, because shifts of up to 56 would
            // not fit in an int.
            for (unsigned j = 0; j < 8; ++j) w |= uint64_t{p[j]} << (8 * j);
            A.a[y][x] = w;
        }
    return A;
}

void encode(const Shape &s, const Lanes &A, uint8_t *state) {
    for (unsigned y = 0; y < s.planes; ++y)
        for (unsigned x = 0; x < s.lanes; ++x) {
            uint8_t *p = state + 8 * (s.lanes * y + x);
            for (unsigned j = 0; j < 8; ++j) p[j] = static_cast<uint8_t>(A.a[y][x] >> (8 * j));
        }
}

uint64_t rotl(uint64_t w, unsigned r) { return std::rotl(w, static_cast<int>(r)); }

// XORs consts[k] into A[0][k] for k < count (count is 1 for a normal round).
void iota(Lanes &A, const uint64_t *consts, unsigned count) {
    // k indexes plane 0 directly, so count must not exceed the lanes in a plane.
    for (unsigned k = 0; k < count; ++k) A.a[0][k] ^= consts[k];
}

// Every result is formed from the values before the step.
Lanes chi(const Shape &s, const Lanes &old) {
    Lanes A;
    for (unsigned y = 0; y < s.planes; ++y)
        for (unsigned x = 0; x < s.lanes; ++x) {
            // Plane indices wrap, so with three planes, plane 2 reads planes 0 and 1. If plane 0
            // alone holds a value c, the result has c in plane 0 and also in plane 3 of five, or
            // plane 1 of three.
            uint64_t b = old.a[(y + 1) % s.planes][x];
            uint64_t c = old.a[(y + 2) % s.planes][x];
            A.a[y][x] = old.a[y][x] ^ (~b & c);
        }
    return A;
}

Lanes rho(const Shape &s, const Lanes &old) {
    Lanes A;
    for (unsigned y = 0; y < s.planes; ++y)
        for (unsigned x = 0; x < s.lanes; ++x) {
            // Adding lanes before subtracting keeps the unsigned difference from dropping below
            // zero: x = 0 with shift 3 and 4 lanes gives from = 1.
            unsigned from = (x + s.lanes - s.shift[y]) % s.lanes;
            A.a[y][x] = rotl(old.a[y][from], s.rot[y]);
        }
    return A;
}

Lanes theta(const Shape &s, const Lanes &old) {
    uint64_t P[kMaxLanes] = {};
    for (unsigned x = 0; x < s.lanes; ++x)
        for (unsigned y = 0; y < s.planes; ++y) P[x] ^= old.a[y][x];

    uint64_t E[kMaxLanes] = {};
    for (unsigned x = 0; x < s.lanes; ++x) {
        // Column 0 wraps round to the parity of the last column, P[3] with four lanes and P[7]
        // with eight.
        uint64_t left = P[(x + s.lanes - 1) % s.lanes];
        E[x] = rotl(left, s.theta_rot[0]) ^ rotl(left, s.theta_rot[1]);
    }

    Lanes A;
    for (unsigned y = 0; y < s.planes; ++y)
        for (unsigned x = 0; x < s.lanes; ++x) A.a[y][x] = old.a[y][x] ^ E[x];
    return A;
}

void round_generic(const Shape &s, uint8_t *state, const uint64_t *consts, unsigned count) {
    Lanes A = decode(s, state);
    iota(A, consts, count);
    A = chi(s, A);
    A = rho(s, A);
    A = theta(s, A);
    A = rho(s, A);
    encode(s, A, state);
}

}  // namespace

unsigned state_bytes(unsigned width) {
    const Shape &s = shape_of(width);
    return 8 * s.planes * s.lanes;
}

unsigned rate_bytes(unsigned width, int hashbitlen) {
    // Gives 88, 56 and 24 bytes for width 1280 with 512, 768 and 1024 digest bits, and 120, 88 and
    // 56 for width 1536. The arithmetic is unsigned and unchecked, so hashbitlen must not exceed
    // width - 64.
    return (width - 64 - static_cast<unsigned>(hashbitlen)) / 8;
}

void one_round(unsigned width, uint8_t *state, uint64_t rc) { round_generic(shape_of(width), state, &rc, 1); }

void permute(unsigned width, uint8_t *state, uint32_t nrounds) {
    const Shape &s = shape_of(width);
    uint32_t n = nrounds > 12 ? 12 : nrounds;
    // The clamp above keeps 12 - n from wrapping. For n = 2 this runs RC[10] and then RC[11]; for
    // n = 0 the state is left as it was.
    for (uint32_t k = 0; k < n; ++k) round_generic(s, state, &RC[12 - n + k], 1);
}

void permute_with_vector(uint8_t *state192, const uint64_t cv[4]) {
    round_generic(kShape1536, state192, cv, 4);
}

void initialize(unsigned width, uint8_t *state) {
    unsigned size = state_bytes(width);
    for (unsigned i = 0; i < size; ++i) state[i] = 0;
}

void add_bytes(uint8_t *state, const uint8_t *data, unsigned offset, unsigned length) {
    // offset applies to the state alone; data is read from its start. The caller must keep offset
    // + length within the state.
    for (unsigned i = 0; i < length; ++i) state[offset + i] ^= data[i];
}

void overwrite_bytes(uint8_t *state, const uint8_t *data, unsigned offset, unsigned length) {
    for (unsigned i = 0; i < length; ++i) state[offset + i] = data[i];
}

void overwrite_with_zeroes(uint8_t *state, unsigned length) {
    for (unsigned i = 0; i < length; ++i) state[i] = 0;
}

void extract_bytes(const uint8_t *state, uint8_t *data, unsigned offset, unsigned length) {
    for (unsigned i = 0; i < length; ++i) data[i] = state[offset + i];
}

void extract_and_add_bytes(const uint8_t *state, const uint8_t *input, uint8_t *output, unsigned offset,
                           unsigned length) {
    for (unsigned i = 0; i < length; ++i) output[i] = state[offset + i] ^ input[i];
}

void absorb_blocks(unsigned width, uint8_t *state, const uint8_t *data, size_t rate_bytes, uint64_t count) {
    unsigned size = state_bytes(width);
    std::vector<uint8_t> x(size);
    for (uint64_t b = 0; b < count; ++b) {
        const uint8_t *block = data + b * rate_bytes;
        for (size_t i = 0; i < rate_bytes; ++i) state[i] ^= block[i];
        // x must be saved after the block is XORed in and before permute overwrites the state in
        // place.
        for (unsigned i = 0; i < size; ++i) x[i] = state[i];
        permute(width, state, 12);
        // The feed-forward covers the whole state, including the bytes beyond the rate that the
        // block did not touch.
        for (unsigned i = 0; i < size; ++i) state[i] ^= x[i];
    }
}

std::vector<uint8_t> padded_message(size_t rate_bytes, const uint8_t *data, uint64_t databitlen) {
    const uint64_t rate_bits = 8 * uint64_t{rate_bytes};
    std::vector<uint8_t> out;
    uint64_t nbits = 0;
    auto push = [&](unsigned bit) {
        // A zero byte is opened whenever the previous one is full, so 0 bits need no store and
        // unused low bits stay clear.
        if (nbits % 8 == 0) out.push_back(0);
        if (bit) out.back() |= static_cast<uint8_t>(0x80u >> (nbits % 8));
        ++nbits;
    };

    for (uint64_t j = 0; j < databitlen; ++j) push((data[j / 8] >> (7 - j % 8)) & 1);
    // These three bits may run over into a further block: with a 704-bit rate, 700 message bits
    // end in one block, while 701 fill the first and need a second.
    push(0);
    push(1);
    push(1);
    while ((nbits + 1) % rate_bits != 0) push(0);
    // The loop stops one bit short of a block boundary, so this bit completes the last block.
    push(1);
    return out;
}

int crypt_hash(unsigned width, int hashbitlen, const uint8_t *data, uint64_t databitlen, uint8_t *hashval) {
    if (hashbitlen <= 0) return 1;
    if (hashbitlen % 8 != 0) return 1;
    // Lengths are refused before the width is looked up and before hashval is touched.
    if (hashbitlen != 512 && hashbitlen != 768 && hashbitlen != 1024) return 1;

    const unsigned size = state_bytes(width);
    const unsigned R = rate_bytes(width, hashbitlen);
    const unsigned L = static_cast<unsigned>(hashbitlen) / 8;

    // The message is copied here before the first write to hashval, so the two buffers may
    // overlap.
    std::vector<uint8_t> padded = padded_message(R, data, databitlen);
    std::vector<uint8_t> state(size);
    initialize(width, state.data());
    absorb_blocks(width, state.data(), padded.data(), R, padded.size() / R);

    unsigned done = 0;
    for (;;) {
        // The last piece may be short: 128 digest bytes at a rate of 24 come out as five pieces of
        // 24 and one of 8.
        unsigned n = L - done < R ? L - done : R;
        extract_bytes(state.data(), hashval + done, 0, n);
        done += n;
        // Returning before the permutation means it runs just between pieces, without the
        // feed-forward used while absorbing.
        if (done >= L) return 0;
        permute(width, state.data(), 12);
    }
}

}  // namespace vakref
