/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/* both: one program linked to libvak and to libvak1280-plain, which must not
 * disturb each other.  Prints the 512-bit digest of argv[1] from each, one
 * line per library: "libvak HEX" and "vak1280-plain HEX". */
#include <stdio.h>
#include <string.h>

#include <vak/hash.h>
#include <vak/vak.h>

static void print(const char *who, const unsigned char *d) {
    int i;
    printf("%s ", who);
    for (i = 0; i < 64; ++i) printf("%02x", d[i]);
    printf("\n");
}

int main(int argc, char **argv) {
    const char *m = argc > 1 ? argv[1] : "";
    unsigned char a[64], b[64];
    if (vak_hash(VAK1280_512, m, strlen(m), a, sizeof a) != VAK_OK) return 1;
    if (CryptHash(512, (const unsigned char *)m, (uint64_t)strlen(m) * 8, b) != 0) return 1;
    print("libvak", a);
    print("vak1280-plain", b);
    return 0;
}
