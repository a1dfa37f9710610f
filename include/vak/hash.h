/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/*
 * libvak: the Vak hash for applications.
 *
 * One library with a streaming hasher (init, update, final), one-shot calls
 * and a code path chosen once for the processor it runs on.  Valid C99 and
 * C++.  Link with -lvak (pkg-config vak, CMake target Vak::vak).
 *
 *     vak_hasher h;
 *     unsigned char digest[64];
 *     vak_hasher_init(&h, VAK1280_512);
 *     vak_hasher_update(&h, part1, n1);
 *     vak_hasher_update(&h, part2, n2);
 *     vak_hasher_final(&h, digest, sizeof digest);
 *
 * Every function that can fail returns 0 (VAK_OK) on success and one of the
 * negative VAK_E_ codes below otherwise; vak_strerror names them.  A failed
 * call writes nothing to its output and leaves the hasher as it was.
 *
 * Threads: the library keeps no state besides the choice of code path, made
 * once on first use.  Any number of threads may use distinct hashers at once;
 * calls on one hasher must not overlap.
 */
#ifndef VAK_HASH_H
#define VAK_HASH_H

#include <stddef.h>
#include <stdint.h>

/*
 * VAK_NODISCARD marks the calls whose result reports an error: ignoring it
 * draws a compiler warning (C++17 and C23 [[nodiscard]], which a cast to
 * void silences; GCC's and Clang's warn_unused_result in older C and C++).
 */
#ifndef VAK_NODISCARD
#if defined(__cplusplus) && __cplusplus >= 201703L
#define VAK_NODISCARD [[nodiscard]]
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ > 201710L && \
    defined(__has_c_attribute)
#if __has_c_attribute(nodiscard)
#define VAK_NODISCARD [[nodiscard]]
#endif
#endif
#if !defined(VAK_NODISCARD) && (defined(__GNUC__) || defined(__clang__))
#define VAK_NODISCARD __attribute__((warn_unused_result))
#endif
#ifndef VAK_NODISCARD
#define VAK_NODISCARD
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The six hashes: state width and digest length in bits. */
typedef enum vak_algorithm {
    VAK1280_512 = 1,
    VAK1280_768,
    VAK1280_1024,
    VAK1536_512,
    VAK1536_768,
    VAK1536_1024
} vak_algorithm;

/* Error codes; every one is negative. */
enum {
    VAK_OK = 0,
    VAK_E_ALGORITHM = -1,      /* unknown algorithm value or name */
    VAK_E_NULL = -2,           /* NULL pointer where data or a result is needed */
    VAK_E_OUTLEN = -3,         /* output length is not the digest size */
    VAK_E_STATE = -4,          /* hasher not initialised, already finished, or
                                  updated after a partial byte */
    VAK_E_IMPLEMENTATION = -5, /* unknown implementation name */
    VAK_E_UNSUPPORTED = -6,    /* implementation cannot run on this processor
                                  or operating system */
    VAK_E_OVERLAP = -7         /* buffers overlap in a way the call cannot
                                  honour (e.g. the same hasher twice, or
                                  data or output inside the hasher) */
};

/* Largest digest and block, in bytes, over all algorithms. */
#define VAK_MAX_DIGEST_BYTES 128
#define VAK_MAX_BLOCK_BYTES 120

/*
 * A hash in progress.  The caller allocates it anywhere (stack, heap, inside
 * another struct); it needs no alignment beyond that of uint64_t, holds no
 * pointer, and copying it (memcpy or assignment) forks the hash.  Its size is
 * part of the ABI: VAK_HASHER_BYTES.  The contents are private.
 */
#define VAK_HASHER_BYTES 384
typedef struct vak_hasher {
    uint64_t opaque_[VAK_HASHER_BYTES / 8];
} vak_hasher;

/* Starts a hash; any previous contents of *h are discarded. */
VAK_NODISCARD int vak_hasher_init(vak_hasher *h, vak_algorithm alg);

/*
 * Clears every byte of *h that held message or state and leaves it not
 * initialised: every call but vak_hasher_init then returns VAK_E_STATE.
 * NULL is ignored.  A hasher given up without vak_hasher_final should be
 * wiped.  (VAK_E_STATE for a hasher that was never initialised is
 * best-effort: uninitialised memory may happen to look like a hasher.)
 */
void vak_hasher_wipe(vak_hasher *h);

/*
 * Adds nbytes bytes.  data may be NULL when nbytes is 0.  The bytes must lie
 * outside *h: data sharing a byte with the hasher (its own bytes hashed, say)
 * is refused with VAK_E_OVERLAP, as it is by vak_hasher_update_bits (a
 * partial last byte counts as read).
 */
VAK_NODISCARD int vak_hasher_update(vak_hasher *h, const void *data, size_t nbytes);

/*
 * Adds the first nbits bits of data, taken from the most significant end of
 * each byte (the low bits of a last, partial byte are ignored).  Once a count
 * that is not a multiple of 8 has been given, only vak_hasher_final may
 * follow (anything else returns VAK_E_STATE).
 */
VAK_NODISCARD int vak_hasher_update_bits(vak_hasher *h, const void *data, uint64_t nbits);

/*
 * Writes the digest; outlen must equal vak_digest_size of the algorithm.
 * Afterwards the hasher is finished: it needs vak_hasher_init again.  out
 * must lie outside *h: an output sharing a byte with the hasher is refused
 * with VAK_E_OVERLAP, and the hasher stays open.
 */
VAK_NODISCARD int vak_hasher_final(vak_hasher *h, unsigned char *out, size_t outlen);

/*
 * Many hashers at once.  vak_hasher_update_many is vak_hasher_update(
 * hashers[i], data[i], nbytes[i]) for every i, and vak_hasher_final_many is
 * vak_hasher_final(hashers[i], digests + i * outlen, outlen) for every i
 * (every hasher's digest size must equal outlen); the hashers may be of any
 * algorithms and in any state.  Whole blocks of independent hashers are
 * hashed side by side in the lanes of the vector registers where the code
 * path has them.  count 0 does nothing (the arrays may then be NULL).
 * Every argument is checked before any work, and a refused call changes no
 * hasher and writes nothing: VAK_E_NULL for a NULL array, hasher or digest
 * buffer, or NULL data of non-zero length; VAK_E_STATE for a hasher that
 * vak_hasher_update would refuse; VAK_E_OUTLEN for an outlen that is not
 * every hasher's digest size; VAK_E_OVERLAP for the same hasher twice.
 * Overlaps: the pieces may overlap each other; refused with VAK_E_OVERLAP
 * are a piece or an array of the call that shares a byte with a hasher of
 * the call, and for final digests that share a byte with a hasher or the
 * hashers array.  The checks take time in proportion to count, but for
 * pieces between the lowest and the highest hasher in memory, each
 * compared with every hasher.
 */
VAK_NODISCARD int vak_hasher_update_many(vak_hasher *const hashers[], size_t count, const void *const data[],
                                         const size_t nbytes[]);
VAK_NODISCARD int vak_hasher_final_many(vak_hasher *const hashers[], size_t count, unsigned char *digests,
                                        size_t outlen);

/* One-shot hashes of nbytes bytes or of nbits bits. */
VAK_NODISCARD int vak_hash(vak_algorithm alg, const void *data, size_t nbytes, unsigned char *out,
                           size_t outlen);
VAK_NODISCARD int vak_hash_bits(vak_algorithm alg, const void *data, uint64_t nbits, unsigned char *out,
                                size_t outlen);

/*
 * Many messages at once: the digest of messages[i] (nbytes[i] bytes, or
 * nbits[i] bits) goes to digests + i * outlen, equal to what vak_hash or
 * vak_hash_bits gives for it.  Independent messages are hashed side by side
 * in the lanes of the vector registers where the code path has them.
 * outlen must be the digest size.  count 0 does nothing (the arrays may then
 * be NULL); otherwise NULL arrays, or a NULL message of non-zero length, give
 * VAK_E_NULL (a NULL message of length 0 is the empty message).  Every
 * argument is checked before any work: a refused call writes nothing.
 * A digest is written once its message has been read, while the other
 * messages may still be read: a message may lie under its own digest, but
 * one that shares a byte with another message's digest, and a messages or
 * lengths array that shares a byte with the digests, give VAK_E_OVERLAP.
 */
VAK_NODISCARD int vak_hash_many(vak_algorithm alg, size_t count, const void *const messages[],
                                const size_t nbytes[], unsigned char *digests, size_t outlen);
VAK_NODISCARD int vak_hash_many_bits(vak_algorithm alg, size_t count, const void *const messages[],
                                     const uint64_t nbits[], unsigned char *digests, size_t outlen);

/*
 * How many messages vak_hash_many hashes side by side for the algorithm on
 * the code path now chosen: 8 with "avx512", 4 with "avx2", "kernel" and
 * "kernel-absorb", 1 with "plain"; 0 for an unknown algorithm.
 */
size_t vak_hash_many_lanes(vak_algorithm alg);

/* Digest and block (rate) sizes in bytes; 0 for an unknown algorithm. */
size_t vak_digest_size(vak_algorithm alg);
size_t vak_block_size(vak_algorithm alg);

/* "vak1280-512" ... "vak1536-1024"; NULL for an unknown algorithm. */
const char *vak_algorithm_name(vak_algorithm alg);

/*
 * The algorithm of a name as vak_algorithm_name gives it, in any letter case
 * and with '_' or '-': "vak1280-512", "VAK1280-512" and "vak1280_512" all
 * give VAK1280_512.  VAK_E_ALGORITHM for any other name.
 */
VAK_NODISCARD int vak_algorithm_from_name(const char *name, vak_algorithm *alg);

/*
 * The code path used for an algorithm ("plain", "avx2", "kernel",
 * "kernel-absorb", "avx512"); NULL for an unknown algorithm.
 */
const char *vak_implementation(vak_algorithm alg);

/*
 * Chooses the code path of every algorithm: "auto" (the fastest this
 * processor runs), or a flavour by name ("plain", "avx2", "kernel",
 * "kernel-absorb", "avx512"; letter case is ignored).  The 1536-bit algorithms have no
 * kernel with multi-block absorb and take "kernel" for "kernel-absorb".
 * Refused with VAK_E_IMPLEMENTATION for an unknown name, VAK_E_NULL for
 * none, and VAK_E_UNSUPPORTED when the processor or operating system cannot
 * run it; the choice in force is then unchanged.  The environment variable
 * VAK_IMPL, when set, is applied the same way on first use (read with
 * secure_getenv; a value that would be refused leaves "auto").  Hashers in
 * progress may continue under another choice.
 */
VAK_NODISCARD int vak_select_implementation(const char *name);

/*
 * The registry of code paths.  vak_implementation_name(i) gives the names
 * vak_select_implementation takes, i = 0, 1, ... until it returns NULL
 * ("auto" is not among them).  vak_implementation_available(name) is 1 when
 * this processor and operating system run that path, 0 when not, and
 * VAK_E_IMPLEMENTATION for an unknown name (VAK_E_NULL for NULL).
 */
const char *vak_implementation_name(size_t i);
VAK_NODISCARD int vak_implementation_available(const char *name);

/* A short English description of a return code. */
const char *vak_strerror(int code);

/* The library version, "MAJOR.MINOR.PATCH". */
const char *vak_version(void);

#ifdef __cplusplus
}
#endif

#endif
