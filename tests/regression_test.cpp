// SPDX-License-Identifier: MIT OR Apache-2.0
// Frozen regression vectors: each library reproduces the chained digests that
// the portable library of its width recorded in tests/regression/ (see
// README.md there).  VAK_TEST_SCALE below 1 checks only the first part of
// each chain (for runs under valgrind).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "labels.hpp"
#include "library.hpp"
#include "regression/chain.hpp"
#include "util.hpp"

VAK_TEST_LABELS("fast sanitizer-safe");

namespace vaktest {
namespace {

class Regression : public LibraryTest {};

TEST_P(Regression, ChainedDigestsMatchTheRecordedFiles) {
    const Library &lib = *GetParam();
    const double scale = test_scale();
    const uint64_t last =
        scale >= 1 ? vakregression::kLastBits : static_cast<uint64_t>(vakregression::kLastBits * scale);
    for (int hashbitlen : kDigestSizes) {
        const std::string path = std::string(VAK_SOURCE_DIR) + "/tests/regression/" +
                                 vakregression::file_name(lib.width, hashbitlen);
        const auto recorded = vakregression::read_file(path);
        ASSERT_TRUE(recorded.count(vakregression::kLastBits)) << "no complete vector in " << path;
        std::size_t compared = 0, matched = 0;
        const bool ok =
            vakregression::chain(lib.crypt_hash, hashbitlen, last,
                                 [&](uint64_t n, const std::vector<unsigned char> &d) {
                                     ASSERT_TRUE(recorded.count(n)) << path << " lacks checkpoint " << n;
                                     const std::string got = hex(d.data(), d.size());
                                     EXPECT_EQ(got, recorded.at(n))
                                         << hashbitlen << "-bit chain, first difference by message length "
                                         << n << " bits";
                                     ++compared;
                                     if (got == recorded.at(n)) ++matched;
                                 });
        EXPECT_TRUE(ok) << "CryptHash refused " << hashbitlen;
        EXPECT_GT(compared, 0u);
        // For the CI summary: chains whose every checkpoint matched.
        if (const char *dir = std::getenv("VAK_FIGURES_DIR");
            dir != nullptr && ok && compared != 0 && matched == compared)
            if (FILE *f = std::fopen((std::string(dir) + "/regression.txt").c_str(), "a")) {
                std::fprintf(f, "%s %d %zu\n", lib.info->name, hashbitlen, compared);
                std::fclose(f);
            }
    }
}

INSTANTIATE_TEST_SUITE_P(AllLibraries, Regression, ::testing::ValuesIn(all_libraries()),
                         [](const auto &info) { return row_name(info.param); });

}  // namespace
}  // namespace vaktest
