/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/* Prints the 512-bit Vak-1280 digest of its argument (default "abc"). */
#include <stdio.h>
#include <string.h>

#include <vak/vak.h>

int main(int argc, char **argv) {
    const char *text = argc > 1 ? argv[1] : "abc";
    unsigned char digest[64];
    if (CryptHash(512, (const unsigned char *)text, (uint64_t)strlen(text) * 8, digest) != 0) {
        fprintf(stderr, "vak-hash-example: digest length refused\n");
        return 1;
    }
    for (size_t i = 0; i < sizeof digest; ++i) printf("%02x", digest[i]);
    printf("  \"%s\"\n", text);
    return 0;
}
