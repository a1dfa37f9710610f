/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/* vak-hash-string TEXT: the 1024-bit Vak-1536 digest of TEXT (default "abc")
 * from one call of libvak, printed the way vaksum prints a digest. */
#include <stdio.h>
#include <string.h>

#include <vak/hash.h>

int main(int argc, char **argv) {
    const char *text = argc > 1 ? argv[1] : "abc";
    unsigned char digest[128];
    size_t i;
    int rc = vak_hash(VAK1536_1024, text, strlen(text), digest, sizeof digest);
    if (rc != VAK_OK) {
        fprintf(stderr, "vak-hash-string: %s\n", vak_strerror(rc));
        return 1;
    }
    for (i = 0; i < sizeof digest; ++i) printf("%02x", digest[i]);
    printf("  -\n");
    return 0;
}
