/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/* The public header as a strict C99 caller sees it. */
#include <stdio.h>
#include <string.h>

#include <vak/vak.h>

/* Checks one-shot hashing, then the permutation on an initialized state, exiting with 1 at the
   first mismatch. */
int main(void) {
    unsigned char digest[64];
    unsigned char state[VAK1280_STATE_BYTES];
    static const unsigned char expected[4] = {0x66, 0xb4, 0xc6, 0x25};

    /* 512 bits fill all 64 digest bytes, but only the first four are compared. */
    if (CryptHash(512, NULL, 0, digest) != 0 || memcmp(digest, expected, 4) != 0) {
        fprintf(stderr, "empty-message digest is wrong\n");
        return 1;
    }
    if (CryptHash(500, NULL, 0, digest) != 1) {
        fprintf(stderr, "digest length 500 was not refused\n");
        return 1;
    }
    Vak1280_plain_Initialize(state);
    /* Zero rounds must leave the state unchanged, or the 12-round result checked below would
       differ. */
    Vak1280_plain_Permute_Nrounds(state, 0);
    Vak1280_plain_Permute_12rounds(state);
    if (state[0] != 0x96 || state[1] != 0xe2) {
        fprintf(stderr, "12-round permutation of the zero state is wrong\n");
        return 1;
    }
    return 0;
}
