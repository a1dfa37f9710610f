/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/*
 * Every call of <vak/hash.h> that reports an error, its result dropped on a
 * line of its own marked "dropped": compiled as C or C++, each of those lines
 * must draw an unused-result warning (unused_result.cmake).  With
 * -DUSE=failed|= the results are used and with -DUSE=(void) cast away (where
 * the language lets a cast silence it); either way the file then compiles
 * without a warning.
 */
#include <vak/hash.h>

#ifndef USE
#define USE
#endif

int main(void) {
    static const void *const messages[1] = {"abc"};
    static const size_t nbytes[1] = {3};
    static const uint64_t nbits[1] = {24};
    unsigned char digest[64];
    vak_algorithm alg = VAK1280_512;
    vak_hasher h;
    vak_hasher *const hashers[1] = {&h};
    int failed = 0;
    USE vak_hasher_init(&h, alg);                                           /* dropped */
    USE vak_hasher_update(&h, "abc", 3);                                    /* dropped */
    USE vak_hasher_update_bits(&h, "abc", 24);                              /* dropped */
    USE vak_hasher_final(&h, digest, sizeof digest);                        /* dropped */
    USE vak_hash(alg, "abc", 3, digest, sizeof digest);                     /* dropped */
    USE vak_hash_bits(alg, "abc", 24, digest, sizeof digest);               /* dropped */
    USE vak_hash_many(alg, 1, messages, nbytes, digest, sizeof digest);     /* dropped */
    USE vak_hash_many_bits(alg, 1, messages, nbits, digest, sizeof digest); /* dropped */
    USE vak_hasher_update_many(hashers, 1, messages, nbytes);               /* dropped */
    USE vak_hasher_final_many(hashers, 1, digest, sizeof digest);           /* dropped */
    USE vak_algorithm_from_name("vak1280-512", &alg);                       /* dropped */
    USE vak_select_implementation("auto");                                  /* dropped */
    USE vak_implementation_available("plain");                              /* dropped */
    return failed;
}
