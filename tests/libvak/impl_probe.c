/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/*
 * Prints the code path libvak chose on first use for each width, as
 * "vak1280-512=<name> vak1536-512=<name>": the test runs it under several
 * values of VAK_IMPL.  Plain C99 against vak/hash.h alone.
 */
#include <stdio.h>

#include "vak/hash.h"

int main(void) {
    const vak_algorithm algs[2] = {VAK1280_512, VAK1536_512};
    int i;
    for (i = 0; i < 2; ++i)
        printf("%s%s=%s", i ? " " : "", vak_algorithm_name(algs[i]), vak_implementation(algs[i]));
    printf("\n");
    return 0;
}
