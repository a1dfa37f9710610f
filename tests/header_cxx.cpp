// SPDX-License-Identifier: MIT OR Apache-2.0
// The public header as a C++ caller sees it: the declarations are extern "C"
// and link against a library built from C++ sources.
#include <vak/vak.h>

#include <array>
#include <cstdio>
#include <string_view>

namespace {

std::array<unsigned char, 128> digest1024(std::string_view text) {
    std::array<unsigned char, 128> out{};
    CryptHash(1024, reinterpret_cast<const unsigned char *>(text.data()), text.size() * 8, out.data());
    return out;
}

}  // namespace

int main() {
    const auto d = digest1024("");
    if (d[0] != 0x93 || d[1] != 0xeb || d[15] != 0xc4) {
        std::fprintf(stderr, "1024-bit digest of the empty message is wrong\n");
        return 1;
    }
    return 0;
}
