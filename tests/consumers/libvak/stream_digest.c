/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/* stream-digest ALGORITHM: prints the digest of standard input in hex, the
 * way vaksum does ("HEX  -"), streamed through libvak in 1000-byte reads.
 * Built against an installed tree, shared and static. */
#include <stdio.h>

#include <vak/hash.h>

int main(int argc, char **argv) {
    unsigned char buf[1000], digest[VAK_MAX_DIGEST_BYTES];
    vak_algorithm alg;
    vak_hasher h;
    size_t n, i;
    int rc = vak_algorithm_from_name(argc > 1 ? argv[1] : "vak1280-512", &alg);
    if (rc == VAK_OK) rc = vak_hasher_init(&h, alg);
    while (rc == VAK_OK && (n = fread(buf, 1, sizeof buf, stdin)) > 0) rc = vak_hasher_update(&h, buf, n);
    if (rc == VAK_OK && ferror(stdin)) {
        fprintf(stderr, "stream-digest: cannot read standard input\n");
        return 1;
    }
    if (rc == VAK_OK) rc = vak_hasher_final(&h, digest, vak_digest_size(alg));
    if (rc != VAK_OK) {
        fprintf(stderr, "stream-digest: %s\n", vak_strerror(rc));
        return 1;
    }
    for (i = 0; i < vak_digest_size(alg); ++i) printf("%02x", digest[i]);
    printf("  -\n");
    return 0;
}
