// SPDX-License-Identifier: MIT OR Apache-2.0
// What each library presents to the dynamic linker and the processor: exactly
// its export list, only libc at run time, no constructors or writable data,
// no VEX-encoded instruction in the portable libraries and no AVX-512 one
// outside the AVX-512 libraries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "labels.hpp"
#include "library.hpp"
#include "util.hpp"

VAK_TEST_LABELS("fast sanitizer-safe");

namespace vaktest {
namespace {

std::string quoted(const char *path) { return "'" + std::string(path) + "'"; }

class Abi : public ::testing::TestWithParam<const Library *> {};

TEST_P(Abi, ExportsExactlyItsList) {
    const Library *lib = GetParam();
    std::set<std::string> dynamic;
    for (const auto &l : lines(run_command("nm -D --defined-only " + quoted(lib->info->path)))) {
        std::stringstream ss(l);
        std::string addr, type, name;
        ss >> addr >> type >> name;
        if (!name.empty()) dynamic.insert(name.substr(0, name.find('@')));
    }
    const auto list = lib->declared_exports();
    EXPECT_EQ(dynamic, std::set<std::string>(list.begin(), list.end()));
}

// What a sanitizer changes: the instructions a library starts with, the
// libraries it needs, its constructors and writable data.
VAK_TEST_LABELS("fast");

// The vector flavours zero the state with vector stores (the 1536-bit kernel
// library, like the portable ones, fills zero words): nothing but vector
// stores covering the state once, and no string instruction.
TEST_P(Abi, VectorFlavoursInitializeWithVectorStores) {
    const Library *lib = GetParam();
    if (lib->portable() || lib->has_kernels_1536()) GTEST_SKIP() << "fills zero words";
    const std::string symbol = std::string(lib->info->prefix) + "_Initialize";
    const std::string code =
        run_command("objdump -d --no-show-raw-insn --disassemble=" + symbol + " " + quoted(lib->info->path));
    unsigned stored = 0, instructions = 0;
    for (const auto &l : lines(code)) {
        if (l.find(":\t") == std::string::npos || l.find('<') == 0) continue;
        ++instructions;
        EXPECT_EQ(l.find("stos"), std::string::npos) << l;
        // AT&T order: a store names memory as its last operand.
        const std::size_t comma = l.rfind(',');
        const bool vector_store = l.find("vmov") != std::string::npos && comma != std::string::npos &&
                                  l.find('(', comma) != std::string::npos;
        if (vector_store)
            stored += l.find("%zmm") != std::string::npos   ? 64
                      : l.find("%ymm") != std::string::npos ? 32
                                                            : 16;
    }
    EXPECT_GT(instructions, 0u) << "no code for " << symbol;
    EXPECT_EQ(stored, lib->state_bytes) << code;
}

TEST_P(Abi, NeedsOnlyLibc) {
    std::vector<std::string> needed;
    for (const auto &l : lines(run_command("readelf -d " + quoted(GetParam()->info->path))))
        if (l.find("(NEEDED)") != std::string::npos) needed.push_back(l.substr(l.find('[')));
    EXPECT_EQ(needed, std::vector<std::string>{"[libc.so.6]"});
}

// The C runtime's start files bring one .init_array entry (frame_dummy) and a
// few bookkeeping words; nothing of the library's own may join them.
TEST_P(Abi, NoConstructorsNoWritableData) {
    const Library *lib = GetParam();
    const std::set<std::string> runtime = {"__dso_handle",
                                           "completed.0",
                                           "__TMC_END__",
                                           "_GLOBAL_OFFSET_TABLE_",
                                           "_DYNAMIC",
                                           "__frame_dummy_init_array_entry",
                                           "__do_global_dtors_aux_fini_array_entry"};
    for (const auto &l : lines(run_command("nm " + quoted(lib->info->path)))) {
        std::stringstream ss(l);
        std::string addr, type, name;
        ss >> addr >> type >> name;
        // AArch64 mapping symbols ($d, $x) mark data and code inside a section.
        if (name.empty() || name[0] == '$') continue;
        if (type == "d" || type == "D" || type == "b" || type == "B")
            EXPECT_TRUE(runtime.count(name)) << "writable data symbol " << name;
    }
    for (const auto &l : lines(run_command("readelf -SW " + quoted(lib->info->path)))) {
        if (l.find(" .init_array") == std::string::npos) continue;
        std::stringstream ss(l.substr(l.find(".init_array")));
        std::string section, type, addr, off, size;
        ss >> section >> type >> addr >> off >> size;
        EXPECT_LE(std::stoul(size, nullptr, 16), 8u) << "static constructors present";
    }
}

bool vex_mnemonic(const std::string &m) {
    static const std::set<std::string> bmi = {"andn", "bextr", "blsi", "blsmsk", "blsr", "bzhi", "mulx",
                                              "pdep", "pext",  "rorx", "sarx",   "shlx", "shrx"};
    return (m.size() > 1 && m[0] == 'v' && m != "verr" && m != "verw") || bmi.count(m) != 0;
}

// An instruction only AVX-512 (EVEX encoding) has: a zmm or mask register,
// vector registers 16..31, or one of the AVX-512 operations the flavours use.
bool evex_only(const std::string &line) {
    static const std::regex evex(
        R"(%zmm|%k[0-7]|%[xy]mm(1[6-9]|2[0-9]|3[01])\b|\b(vpternlog|vprol|vpror|valign|vmovdqu64|vmovdqa64|vpxorq|vpxord)\w*)");
    return std::regex_search(line, evex);
}

VAK_TEST_LABELS("fast sanitizer-safe");

TEST_P(Abi, InstructionSetMatchesFlavour) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "instruction sets of the x86-64 flavours";
#endif
    const Library *lib = GetParam();
    std::size_t vex = 0, ymm = 0, evex = 0;
    for (const auto &l : lines(run_command("objdump -d --no-show-raw-insn " + quoted(lib->info->path)))) {
        const auto tab = l.find('\t');
        if (tab == std::string::npos) continue;
        std::stringstream ss(l.substr(tab + 1));
        std::string mnemonic;
        ss >> mnemonic;
        if (vex_mnemonic(mnemonic)) ++vex;
        if (l.find("%ymm") != std::string::npos) ++ymm;
        if (evex_only(l)) ++evex;
    }
    const std::string isa = lib->info->isa;
    if (isa == "baseline") {
        EXPECT_EQ(vex, 0u) << "VEX-encoded instructions in a baseline library";
    } else if (isa == "avx2") {
        EXPECT_GT(ymm, 0u) << "an AVX2 library that never uses 256-bit registers";
        EXPECT_EQ(evex, 0u) << "AVX-512 instructions in an AVX2 library";
    } else {
        EXPECT_EQ(isa, "avx512");
        EXPECT_GT(evex, 0u) << "an AVX-512 library without AVX-512 instructions";
    }
    EXPECT_EQ(isa == "baseline", lib->portable()) << "instruction set " << isa << " of " << lib->name();
}

INSTANTIATE_TEST_SUITE_P(AllLibraries, Abi, ::testing::ValuesIn(all_libraries()),
                         [](const auto &info) { return row_name(info.param); });

}  // namespace
}  // namespace vaktest
