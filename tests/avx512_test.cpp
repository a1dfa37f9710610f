// SPDX-License-Identifier: MIT OR Apache-2.0
// What the AVX-512 libraries promise beyond the shared suites, which valgrind
// cannot check for them because it does not run AVX-512 instructions:
//
//   - no message or state byte can reach a branch or an address in their
//     permutation and absorb routines, shown on the disassembly: no value
//     ever moves from memory, a vector or a mask register into a
//     general-purpose register or the flags, so branches and addresses
//     depend on the arguments (pointers, counts) alone; and the only
//     conditional branches are those of the block-count and round-count
//     loops;
//   - every export returns with the upper halves of the vector registers
//     clean (VZEROUPPER), so SSE code after it pays no transition penalty.
//
// The disassembly rules are tested on small routines that break them.
#include <gtest/gtest.h>

#include <cpuid.h>

#include <cctype>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "library.hpp"
#include "util.hpp"

namespace vaktest {
namespace {

struct Insn {
    std::string mnemonic, operands;
};

// Routine name -> its instructions, from objdump text: a routine starts at
// "<address> <name>:", an instruction line is "<address>:\t<mnemonic> <operands>".
std::map<std::string, std::vector<Insn>> parse_disassembly(const std::string &text) {
    std::map<std::string, std::vector<Insn>> routines;
    std::vector<Insn> *current = nullptr;
    std::stringstream ss(text);
    for (std::string l; std::getline(ss, l);) {
        const auto open = l.find(" <");
        if (!l.empty() && l[0] != ' ' && open != std::string::npos && l.ends_with(">:")) {
            current = &routines[l.substr(open + 2, l.size() - open - 4)];
            continue;
        }
        const auto tab = l.find(":\t");
        if (current == nullptr || l.empty() || l[0] != ' ' || tab == std::string::npos) continue;
        std::string ins = l.substr(tab + 2);
        if (const auto hash = ins.find('#'); hash != std::string::npos) ins.resize(hash);
        while (!ins.empty() && std::isspace(static_cast<unsigned char>(ins.back()))) ins.pop_back();
        const auto space = ins.find(' ');
        Insn i{ins.substr(0, space), ""};
        if (space != std::string::npos) i.operands = ins.substr(ins.find_first_not_of(' ', space));
        current->push_back(i);
    }
    return routines;
}

bool is_vector_or_mask(const std::string &reg) {
    static const std::regex vector_or_mask(R"(%([xyz]mm\d+|k[0-7]))");
    return std::regex_match(reg, vector_or_mask);
}

// The faults of one routine against the rules above; at most
// max_conditional conditional branches are allowed.
std::vector<std::string> data_flow_faults(const std::vector<Insn> &code, unsigned max_conditional) {
    static const std::regex reg(R"(%[a-z0-9]+)");
    static const std::regex flags_from_data(
        R"(^(v?ptest|kortest|ktest|v?u?comis|vfpclass|vtest).*)");
    std::vector<std::string> faults;
    unsigned conditional = 0;
    for (const Insn &i : code) {
        const std::string what = i.mnemonic + " " + i.operands;
        if (i.mnemonic.starts_with("nop") || i.mnemonic.starts_with("data16") ||
            i.mnemonic.starts_with("cs")) continue;
        if (i.mnemonic.starts_with("j") && !i.mnemonic.starts_with("jmp")) ++conditional;
        if (i.mnemonic.starts_with("call") || (i.mnemonic.starts_with("jmp") && i.operands.find('*') != std::string::npos))
            faults.push_back("leaves the routine: " + what);
        if (std::regex_match(i.mnemonic, flags_from_data))
            faults.push_back("flags from vector, mask or memory data: " + what);
        const bool memory = i.operands.find('(') != std::string::npos;
        if ((i.mnemonic.starts_with("cmp") || i.mnemonic.starts_with("test") || i.mnemonic.starts_with("bt")) && memory)
            faults.push_back("flags from memory: " + what);
        // The destination is the last operand in AT&T syntax.
        const auto comma = i.operands.rfind(',');
        std::string dest = i.operands.substr(comma == std::string::npos ? 0 : comma + 1);
        dest = dest.substr(0, dest.find('{'));  // an opmask {%k1}{z} is not the destination
        const bool gpr_dest = !dest.empty() && dest[0] == '%' && !is_vector_or_mask(dest) && dest != "%rip";
        if (!gpr_dest || i.mnemonic.starts_with("lea")) continue;
        const std::string sources = comma == std::string::npos ? "" : i.operands.substr(0, comma);
        bool from_vector = false;
        for (std::sregex_iterator it(sources.begin(), sources.end(), reg), end; it != end; ++it)
            from_vector = from_vector || is_vector_or_mask(it->str());
        if (i.mnemonic.starts_with("pop")) continue;  // a saved register coming back
        if (sources.find('(') != std::string::npos)
            faults.push_back("general-purpose register loaded from memory: " + what);
        else if (from_vector)
            faults.push_back("general-purpose register written from a vector or mask: " + what);
    }
    if (conditional > max_conditional)
        faults.push_back(std::to_string(conditional) + " conditional branches, at most " +
                         std::to_string(max_conditional) + " allowed");
    return faults;
}

// ---------------------------------------------------------------------------
// The rules on routines that break one each.

std::string faults_of(const std::string &body, unsigned max_conditional = 0) {
    const std::string text = "0000000000001000 <routine>:\n" + body;
    std::string s;
    for (const auto &f : data_flow_faults(parse_disassembly(text)["routine"], max_conditional))
        s += f + "\n";
    return s;
}

TEST(DataFlowRules, AcceptAStraightPermutationAndACountLoop) {
    EXPECT_EQ(faults_of("    1000:\tvmovdqu64 (%rdi),%zmm0\n"
                        "    1006:\tvpternlogq $0x96,0x40(%rdi),%zmm1,%zmm0\n"
                        "    100d:\tvmovdqu64 (%rsi),%zmm2{%k1}{z}\n"
                        "    1013:\tnopw   0x0(%rax,%rax,1)\n"
                        "    1019:\tadd    $0x58,%rsi\n"
                        "    101d:\tdec    %rdx\n"
                        "    1020:\tjne    1006 <routine+0x6>\n"
                        "    1022:\tvmovdqu64 %zmm0,(%rdi)\n"
                        "    1028:\tvzeroupper\n"
                        "    102b:\tret\n", 1),
              "");
}

TEST(DataFlowRules, RejectDataReachingARegisterTheFlagsOrAnAddress) {
    const struct {
        const char *fault;
        const char *body;
    } cases[] = {
        {"lane moved to a register, then used as an index",
         "    1000:\tvmovq  %xmm0,%rax\n    1005:\tvpxorq (%rsi,%rax,8),%zmm1,%zmm1\n"},
        {"mask moved to a register", "    1000:\tkmovw  %k1,%eax\n"},
        {"state byte loaded into a register", "    1000:\tmovzbl 0x3(%rdi),%ecx\n"},
        {"branch on a vector test", "    1000:\tvptest %ymm0,%ymm0\n    1005:\tjne 1000 <routine>\n"},
        {"branch on a mask test", "    1000:\tkortestw %k1,%k1\n    1004:\tje 1000 <routine>\n"},
        {"compare with memory", "    1000:\tcmpq   $0x0,(%rdi)\n"},
        {"call out of the routine", "    1000:\tcall   2000 <memcpy@plt>\n"},
    };
    for (const auto &c : cases) EXPECT_NE(faults_of(c.body, 1), "") << c.fault;
    EXPECT_NE(faults_of("    1000:\tdec %rdx\n    1003:\tjne 1000 <routine>\n", 0), "")
        << "a branch where none is allowed";
}

// ---------------------------------------------------------------------------
// The AVX-512 libraries.

std::vector<const Library *> avx512_libraries() {
    return libraries_where([](const Library &lib) { return std::string(lib.info->isa) == "avx512"; });
}

class Avx512 : public ::testing::TestWithParam<const Library *> {
protected:
    const Library &lib() const { return *GetParam(); }
};

TEST_P(Avx512, NoDataReachesABranchOrAnAddress) {
    const auto routines =
        parse_disassembly(run_command("objdump -d --no-show-raw-insn '" + std::string(lib().info->path) + "'"));
    const std::string prefix = std::string(lib().info->prefix) + "_Permute_";
    unsigned permutes = 0, absorbs = 0;
    for (const auto &[name, code] : routines) {
        unsigned allowed;
        if (name == prefix + "12rounds" || name == prefix + "6rounds") {
            allowed = 0;  // straight-line
            ++permutes;
        } else if (name == prefix + "Nrounds") {
            allowed = 3;  // the clamp, n = 0 and the round loop
            ++permutes;
        } else if (name.find("_absorb_r") != std::string::npos) {
            allowed = 2;  // count = 0 and the block loop
            ++absorbs;
        } else {
            continue;
        }
        for (const std::string &f : data_flow_faults(code, allowed)) ADD_FAILURE() << name << ": " << f;
    }
    EXPECT_EQ(permutes, 3u) << "permutation routines found in the disassembly";
    EXPECT_EQ(absorbs, 3u) << "absorb routines found in the disassembly (symbol table stripped?)";
}

// XINUSE (XGETBV 1) bits 2 and 6: upper halves of ymm0..15 and zmm0..15 in use.
bool upper_state_supported() {
    unsigned eax, ebx, ecx, edx;
    return __get_cpuid_count(0xD, 1, &eax, &ebx, &ecx, &edx) && (eax & 4u);
}

// Starts from a clean upper state and reports what call leaves.
[[gnu::noinline]] unsigned upper_state_after(const std::function<void()> &call) {
    __asm__ __volatile__("vzeroupper" ::: "xmm0");
    call();
    unsigned lo, hi;
    __asm__ __volatile__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(1));
    return lo & 0x44u;
}

TEST_P(Avx512, EveryExportReturnsWithCleanUpperState) {
    if (!lib().runnable()) GTEST_SKIP() << lib().not_runnable_reason();
    if (!upper_state_supported()) GTEST_SKIP() << "XGETBV 1 (XINUSE) not supported here";
    // A routine that dirties the state must be seen.
    ASSERT_NE(upper_state_after([] { __asm__ __volatile__("vpcmpeqd %%ymm0, %%ymm0, %%ymm0" ::: "xmm0"); }), 0u)
        << "XINUSE does not show a dirty upper state";
    alignas(64) unsigned char st[192] = {}, buf[192] = {}, out[128];
    const Library &l = lib();
    const std::pair<const char *, std::function<void()>> calls[] = {
        {"CryptHash", [&] { l.crypt_hash(512, buf, 8 * 150, out); }},
        {"Initialize", [&] { l.initialize(st); }},
        {"AddBytes", [&] { l.add_bytes(st, buf, 3, 100); }},
        {"OverwriteBytes", [&] { l.overwrite_bytes(st, buf, 0, 100); }},
        {"OverwriteWithZeroes", [&] { l.overwrite_with_zeroes(st, 100); }},
        {"ExtractBytes", [&] { l.extract_bytes(st, out, 0, 100); }},
        {"ExtractAndAddBytes", [&] { l.extract_and_add_bytes(st, buf, out, 0, 100); }},
        {"Permute_Nrounds", [&] { l.permute_nrounds(st, 5); }},
        {"Permute_6rounds", [&] { l.permute_6rounds(st); }},
        {"Permute_12rounds", [&] { l.permute_12rounds(st); }},
    };
    for (const auto &[name, call] : calls) EXPECT_EQ(upper_state_after(call), 0u) << name;
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Avx512);
INSTANTIATE_TEST_SUITE_P(Avx512Libraries, Avx512, ::testing::ValuesIn(avx512_libraries()),
                         [](const auto &info) { return row_name(info.param); });

}  // namespace
}  // namespace vaktest
