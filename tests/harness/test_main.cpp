// SPDX-License-Identifier: MIT OR Apache-2.0
// The main of every GoogleTest program of the tests: GoogleTest's, and
// --vak_list_labels=<file> (labels.hpp).
#include "labels.hpp"

#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    static const char option[] = "--vak_list_labels=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], option, sizeof option - 1) == 0) {
            return vaktest::list_labels(argv[i] + sizeof option - 1);
        }
    }
    return RUN_ALL_TESTS();
}
