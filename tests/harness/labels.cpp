// SPDX-License-Identifier: MIT OR Apache-2.0
#include "labels.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vaktest {
namespace {

struct Declaration {
    std::string file;
    int line;
    std::string labels;
};

// Filled by static initializers, before main.
std::vector<Declaration> &declarations() {
    static std::vector<Declaration> all;
    return all;
}

// A label this program may declare; avx2 and avx512 come from the library table.
bool known(const std::string &label) {
    static const char *const names[] = {"fast", "slow", "sanitizer-safe", "python"};
    for (const char *name : names) {
        if (label == name) return true;
    }
    return false;
}

// Empty when the labels are valid, else what is wrong with them.
std::string check(const std::string &labels) {
    std::istringstream words(labels);
    std::string label;
    int speeds = 0;
    while (words >> label) {
        if (!known(label)) return "unknown label \"" + label + "\"";
        if (label == "fast" || label == "slow") ++speeds;
    }
    if (speeds != 1) return "labels \"" + labels + "\" name neither or both of fast and slow";
    return "";
}

// The parameter when it is one word of letters, digits, '-' and '_' (a
// library row's name is), else "".
std::string plain_word(const char *param) {
    if (!param || !*param) return "";
    for (const char *c = param; *c; ++c) {
        if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '-' && *c != '_') return "";
    }
    return param;
}

}  // namespace

bool declare_labels(const char *file, int line, const char *labels) {
    declarations().push_back({file, line, labels});
    return true;
}

int list_labels(const char *path) {
    std::string lines;
    int faults = 0;
    const testing::UnitTest &unit = *testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const testing::TestSuite &suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const testing::TestInfo &info = *suite.GetTestInfo(t);
            // The nearest declaration above the case in its file.
            const Declaration *found = nullptr;
            for (const Declaration &d : declarations()) {
                if (d.file == info.file() && d.line < info.line() && (!found || d.line > found->line)) {
                    found = &d;
                }
            }
            std::string fault = found ? check(found->labels) : "no VAK_TEST_LABELS declaration above it";
            if (!fault.empty()) {
                std::fprintf(stderr, "%s:%d: %s.%s: %s\n", info.file(), info.line(), info.test_suite_name(),
                             info.name(), fault.c_str());
                ++faults;
                continue;
            }
            lines += found->labels + '\t' + plain_word(info.value_param()) + '\n';
        }
    }
    std::remove(path);
    if (faults != 0) return 1;
    std::ofstream out(path);
    out << lines;
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write\n", path);
        return 1;
    }
    return 0;
}

}  // namespace vaktest
