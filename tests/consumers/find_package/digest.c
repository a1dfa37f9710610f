/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/* digest BITS: prints the BITS-bit digest of standard input in hex, the
 * way vaksum does ("HEX  -"), computed by one CryptHash call. */
#include <stdio.h>
#include <stdlib.h>

#include <vak/vak.h>

int main(int argc, char **argv) {
    static unsigned char message[1 << 16];
    unsigned char digest[128];
    size_t length = fread(message, 1, sizeof message, stdin);
    int bits = argc > 1 ? atoi(argv[1]) : 512;
    if (!feof(stdin) || ferror(stdin)) {
        fprintf(stderr, "digest: input longer than %u bytes or unreadable\n", (unsigned)sizeof message);
        return 1;
    }
    if (CryptHash(bits, message, (uint64_t)length * 8, digest) != 0) {
        fprintf(stderr, "digest: %d-bit digests are refused\n", bits);
        return 1;
    }
    for (int i = 0; i < bits / 8; ++i) printf("%02x", digest[i]);
    printf("  -\n");
    return 0;
}
