// SPDX-License-Identifier: MIT OR Apache-2.0
// vak-hash-file-cxx [ALGORITHM] FILE: vak-hash-file (hash_file.c) in C++ with
// <vak/hash.hpp>: prints "HEX  FILE", the digest of FILE ("-": standard
// input) streamed in 64 KiB reads; libvak's refusals arrive as vak::error.
#include <vak/hash.hpp>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    const std::string name = argc > 2 ? argv[1] : "vak1280-512";
    const std::string path = argc > 1 ? argv[argc - 1] : "-";
    vak_algorithm alg;
    if (const int rc = vak_algorithm_from_name(name.c_str(), &alg); rc != VAK_OK) {
        std::cerr << "vak-hash-file-cxx: " << name << ": " << vak_strerror(rc) << '\n';
        return 2;
    }
    std::ifstream file;
    if (path != "-") file.open(path, std::ios::binary);
    std::istream &in = path == "-" ? std::cin : file;
    if (!in) {
        std::cerr << "vak-hash-file-cxx: cannot open " << path << '\n';
        return 1;
    }
    try {
        vak::hasher h(alg);
        std::vector<char> buffer(1 << 16);
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
            h.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
        if (in.bad()) {
            std::cerr << "vak-hash-file-cxx: cannot read " << path << '\n';
            return 1;
        }
        std::cout << h.hexdigest() << "  " << path << '\n';
    } catch (const vak::error &e) {
        std::cerr << "vak-hash-file-cxx: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
