/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/*
 * vak-hash-file [ALGORITHM] FILE: prints "HEX  FILE", the digest of FILE (or of
 * standard input for "-") streamed through libvak in 64 KiB reads.
 * ALGORITHM is a name such as vak1536-1024 (default vak1280-512).
 */
#include <stdio.h>
#include <string.h>

#include <vak/hash.h>

int main(int argc, char **argv) {
    static unsigned char buffer[1 << 16];
    unsigned char digest[VAK_MAX_DIGEST_BYTES];
    const char *name = argc > 2 ? argv[1] : "vak1280-512";
    const char *path = argc > 1 ? argv[argc - 1] : "-";
    vak_algorithm alg;
    vak_hasher h;
    size_t n, i;
    FILE *f;
    int unreadable;
    int rc = vak_algorithm_from_name(name, &alg);
    if (rc != VAK_OK) {
        fprintf(stderr, "vak-hash-file: %s: %s\n", name, vak_strerror(rc));
        return 2;
    }
    f = strcmp(path, "-") == 0 ? stdin : fopen(path, "rb");
    if (!f) {
        perror(path);
        return 1;
    }
    rc = vak_hasher_init(&h, alg);
    while (rc == VAK_OK && (n = fread(buffer, 1, sizeof buffer, f)) > 0)
        rc = vak_hasher_update(&h, buffer, n);
    unreadable = ferror(f);
    if (f != stdin) fclose(f);
    if (unreadable) {
        fprintf(stderr, "vak-hash-file: cannot read %s\n", path);
        vak_hasher_wipe(&h); /* given up before the end: clear what it holds */
        return 1;
    }
    if (rc == VAK_OK) rc = vak_hasher_final(&h, digest, vak_digest_size(alg));
    if (rc != VAK_OK) {
        fprintf(stderr, "vak-hash-file: %s\n", vak_strerror(rc));
        return 1;
    }
    for (i = 0; i < vak_digest_size(alg); ++i) printf("%02x", digest[i]);
    printf("  %s\n", path);
    return 0;
}
