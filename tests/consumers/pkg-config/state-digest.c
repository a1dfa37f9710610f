/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/* state-digest MESSAGE: the 512-bit digest of MESSAGE, computed twice, once
 * with CryptHash and once by driving the state interface of vak1280-plain
 * directly (one padded block for a message of up to 84 bytes, absorbed with
 * the feed-forward, then the first 64 state bytes); prints it in hex if the
 * two agree. */
#include <stdio.h>
#include <string.h>

#include <vak/vak.h>

enum { RATE = 88 };

int main(int argc, char **argv) {
    const char *text = argc > 1 ? argv[1] : "";
    size_t n = strlen(text);
    unsigned char one_shot[64], by_state[64];
    unsigned char state[VAK1280_STATE_BYTES], saved[VAK1280_STATE_BYTES], block[RATE] = {0};

    if (n > RATE - 4) {
        fprintf(stderr, "state-digest: at most %d bytes\n", RATE - 4);
        return 1;
    }
    if (CryptHash(512, (const unsigned char *)text, (uint64_t)n * 8, one_shot) != 0) return 1;

    memcpy(block, text, n);
    block[n] = 0x60;         /* padding bits 0, 1, 1 */
    block[RATE - 1] |= 0x01; /* and the final 1 */
    Vak1280_plain_Initialize(state);
    Vak1280_plain_AddBytes(state, block, 0, RATE);
    memcpy(saved, state, sizeof state);
    Vak1280_plain_Permute_12rounds(state);
    for (size_t i = 0; i < sizeof state; ++i) state[i] ^= saved[i];
    Vak1280_plain_ExtractBytes(state, by_state, 0, sizeof by_state);

    if (memcmp(one_shot, by_state, sizeof one_shot) != 0) {
        fprintf(stderr, "state-digest: CryptHash and the state interface disagree\n");
        return 1;
    }
    for (size_t i = 0; i < sizeof one_shot; ++i) printf("%02x", one_shot[i]);
    printf("  -\n");
    return 0;
}
