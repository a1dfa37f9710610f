// SPDX-License-Identifier: MIT OR Apache-2.0
// Writes the regression files vak<width>-<hashbitlen>.txt from the portable
// library of each width, after that library has matched every known answer
// and the reference model over the whole chain.  Run once, from the build:
//   bin/vak-regression-generate <output directory>
// and commit the files; they are never regenerated from another library.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "known_answers.hpp"
#include "library.hpp"
#include "regression/chain.hpp"
#include "util.hpp"
#include "vak_reference.hpp"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    if (!std::filesystem::is_directory(dir)) {
        std::fprintf(stderr, "%s: %s is not a directory\n", argv[0], argv[1]);
        return 2;
    }
    struct Output {
        std::filesystem::path path;
        std::string text;
    };
    std::vector<Output> outputs;
    for (const vaktest::Library *lib : vaktest::all_libraries()) {
        if (!lib->portable()) continue;
        for (const vaktest::KnownAnswer &k : vaktest::known_answers()) {
            if (k.width != lib->width) continue;
            unsigned char d[128];
            if (lib->crypt_hash(k.hashbitlen, k.message.data(), k.databitlen, d) != 0 ||
                vaktest::hex(d, k.leading.size()) != vaktest::hex(k.leading)) {
                std::fprintf(stderr, "%s fails the known answer for %d bits, %llu-bit message\n",
                             lib->info->name, k.hashbitlen, static_cast<unsigned long long>(k.databitlen));
                return 1;
            }
        }
        for (int hashbitlen : vaktest::kDigestSizes) {
            std::string text = "# Regression vector: chained digests of " + std::string(lib->info->name) +
                               ", " + std::to_string(hashbitlen) +
                               "-bit digest.\n"
                               "# width " +
                               std::to_string(lib->width) + ", hashbitlen " + std::to_string(hashbitlen) +
                               ", message lengths 0 .. " + std::to_string(vakregression::kLastBits) +
                               " bits.\n"
                               "# msg(0) is empty; d(n) = CryptHash(hashbitlen, msg(n), n bits);\n"
                               "# msg(n+1) has ceil((n+1)/8) bytes, byte i = d(n)[i mod L] XOR (i div L),\n"
                               "# L = hashbitlen / 8.  Lines: n and d(n) in hexadecimal, every " +
                               std::to_string(vakregression::kCheckpointEvery) +
                               " bits and at the last.\n"
                               "# Generated once by vak-regression-generate; do not edit.\n";
            bool agree = true;
            std::vector<std::pair<uint64_t, std::vector<unsigned char>>> lib_points, ref_points;
            vakregression::chain(lib->crypt_hash, hashbitlen, vakregression::kLastBits,
                                 [&](uint64_t n, const std::vector<unsigned char> &d) {
                                     lib_points.emplace_back(n, d);
                                 });
            const unsigned width = lib->width;
            vakregression::chain(
                [width](int h, const unsigned char *m, uint64_t b, unsigned char *out) {
                    return vakref::crypt_hash(width, h, m, b, out);
                },
                hashbitlen, vakregression::kLastBits,
                [&](uint64_t n, const std::vector<unsigned char> &d) { ref_points.emplace_back(n, d); });
            agree = lib_points == ref_points && !lib_points.empty();
            if (!agree) {
                std::fprintf(stderr, "%s disagrees with the reference on the %d-bit chain\n", lib->info->name,
                             hashbitlen);
                return 1;
            }
            for (const auto &[n, d] : lib_points)
                text += std::to_string(n) + " " + vaktest::hex(d.data(), d.size()) + "\n";
            outputs.push_back({dir / vakregression::file_name(lib->width, hashbitlen), text});
        }
    }
    if (outputs.empty()) {
        std::fprintf(stderr, "no portable library in the build\n");
        return 1;
    }
    // Everything checked: write each file whole, through a temporary name.
    for (const Output &o : outputs) {
        const std::filesystem::path tmp = o.path.string() + ".tmp";
        std::ofstream out(tmp);
        out << o.text;
        out.close();
        std::error_code ec;
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", tmp.c_str());
            std::filesystem::remove(tmp, ec);
            return 1;
        }
        std::filesystem::rename(tmp, o.path, ec);
        if (ec) {
            std::fprintf(stderr, "cannot rename %s: %s\n", tmp.c_str(), ec.message().c_str());
            return 1;
        }
        std::printf("wrote %s\n", o.path.c_str());
    }
    return 0;
}
