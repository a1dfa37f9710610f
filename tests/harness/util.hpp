// SPDX-License-Identifier: MIT OR Apache-2.0
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace vaktest {

using Bytes = std::vector<unsigned char>;

inline std::string hex(const unsigned char *p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}
inline std::string hex(const Bytes &b) { return hex(b.data(), b.size()); }

// "66 b4 c6" or "66b4c6" -> bytes.
inline Bytes unhex(const std::string &s) {
    Bytes out;
    int hi = -1;
    for (char c : s) {
        int v = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
        if (v < 0) continue;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<unsigned char>(hi * 16 + v));
            hi = -1;
        }
    }
    return out;
}

inline Bytes random_bytes(std::mt19937_64 &rng, std::size_t n) {
    Bytes b(n);
    for (auto &x : b) x = static_cast<unsigned char>(rng());
    return b;
}

// Output of a shell command (tools such as nm, readelf and objdump).
inline std::string run_command(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
}

// The lines of a text, without their line ends.
inline std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> v;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        v.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return v;
}

// VAK_TEST_SCALE (default 1): below 1 the randomised and long tests shrink,
// e.g. 0.02 under valgrind.
inline double test_scale() {
    const char *s = std::getenv("VAK_TEST_SCALE");
    return s != nullptr ? std::atof(s) : 1.0;
}

inline constexpr int kDigestSizes[] = {512, 768, 1024};

}  // namespace vaktest
