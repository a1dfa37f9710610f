// SPDX-License-Identifier: MIT OR Apache-2.0
#pragma once

// The ctest labels of GoogleTest cases, declared in the test file above the
// cases they belong to:
//
//   VAK_TEST_LABELS("fast sanitizer-safe");
//   TEST(Suite, Case) { ... }
//
// A declaration holds for every case defined below it in the same file, up
// to the next declaration; a case's labels do not depend on its name.  The
// labels (tests/CMakeLists.txt says what each means): fast or slow (exactly
// one), sanitizer-safe, python.  avx2 and avx512 are added by the build from
// the library row a case runs.
//
// Run with --vak_list_labels=<file>, a test program writes one line per case
// (its labels, a tab, its parameter) in the order of --gtest_list_tests; it
// fails, naming each case without a declaration above it or with an unknown
// label, and the build with it (vak_discover_tests).

namespace vaktest {

bool declare_labels(const char *file, int line, const char *labels);

// The --vak_list_labels run: 0 when every case has labels, 1 otherwise.
int list_labels(const char *path);

}  // namespace vaktest

#define VAK_TEST_LABELS_NAME2(line) vak_test_labels_##line
#define VAK_TEST_LABELS_NAME(line) VAK_TEST_LABELS_NAME2(line)
#define VAK_TEST_LABELS(labels)                                         \
    [[maybe_unused]] static const bool VAK_TEST_LABELS_NAME(__LINE__) = \
        ::vaktest::declare_labels(__FILE__, __LINE__, labels)
