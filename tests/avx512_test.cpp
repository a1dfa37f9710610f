// SPDX-License-Identifier: MIT OR Apache-2.0
// What the AVX-512 libraries promise beyond the shared suites, which valgrind
// cannot check for them because it does not run AVX-512 instructions:
//
//   - no message or state byte can reach a branch, an address or a
//     variable-latency instruction in any routine reached from their
//     exports, shown on the disassembly by the rule of
//     tests/assurance/ct/disassembly.hpp (an allow-list of constant-time
//     instructions and a data-flow rule from the argument registers);
//   - every export returns with the upper halves of the vector registers
//     clean (VZEROUPPER), so SSE code after it pays no transition penalty.
//
// The rule is tested here on small routines that break it, one per class
// of fault; vak-ct-disasm applies it to libvak's AVX-512 objects as well.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "assurance/ct/disassembly.hpp"
#include "labels.hpp"
#include "library.hpp"
#include "processor.hpp"
#include "util.hpp"

VAK_TEST_LABELS("fast sanitizer-safe");

namespace vaktest {
namespace {

// ---------------------------------------------------------------------------
// The rule on routines that break it once each.

std::string faults_of(const std::string &body) {
    const auto routines = vakct::parse_objdump("0000000000001000 <routine>:\n" + body, "test");
    std::string s;
    for (const auto &f : vakct::check(routines)) s += f.line() + "\n";
    return s;
}

TEST(DisassemblyRule, AcceptsAPermutationCountLoopsAndSpilledLengths) {
    EXPECT_EQ(faults_of("    1000:\tvmovdqu64 (%rdi),%zmm0\n"
                        "    1006:\tvpternlogq $0x96,0x40(%rdi),%zmm1,%zmm0\n"
                        "    100d:\tvmovdqu64 (%rsi),%zmm2{%k1}{z}\n"
                        "    1013:\tnopw   0x0(%rax,%rax,1)\n"
                        "    1019:\tadd    $0x58,%rsi\n"
                        "    101d:\tdec    %rdx\n"
                        "    1020:\tjne    1006 <routine+0x6>\n"
                        "    1022:\tsub    $0x20,%rsp\n"
                        "    1026:\tmov    %rcx,0x8(%rsp)\n"
                        "    102b:\tmov    0x8(%rsp),%rax\n"
                        "    1030:\tcmp    $0x3,%rax\n"
                        "    1034:\tja     1040 <routine+0x40>\n"
                        "    1036:\tmov    (%rsi,%rax,8),%r8\n"
                        "    103a:\txor    %r8,(%rdi)\n"
                        "    1040:\tmov    %rcx,%rax\n"
                        "    1043:\txor    %edx,%edx\n"
                        "    1045:\tdiv    %rcx\n"
                        "    1048:\tadd    $0x20,%rsp\n"
                        "    104c:\tvmovdqu64 %zmm0,(%rdi)\n"
                        "    1052:\tvzeroupper\n"
                        "    1055:\tret\n"),
              "");
}

TEST(DisassemblyRule, ReportsEachClassOfFault) {
    const struct {
        const char *fault;
        const char *body;
    } cases[] = {
        {"branch on a state lane",
         "    1000:\tvmovq  %xmm0,%rax\n    1005:\ttest   $0x1,%al\n    1007:\tjne    1000 <routine>\n"},
        {"lane used as an index",
         "    1000:\tvmovq  %xmm0,%rax\n    1005:\tvpxorq (%rsi,%rax,8),%zmm1,%zmm1\n"},
        {"mask used in a branch",
         "    1000:\tkmovw  %k1,%eax\n    1004:\ttest   %eax,%eax\n    1006:\tje     1000 <routine>\n"},
        {"table lookup at a state byte",
         "    1000:\tmovzbl 0x3(%rdi),%ecx\n    1004:\tmov    (%rsi,%rcx,8),%rax\n"},
        {"branch on a message byte", "    1000:\tcmpb   $0x80,(%rsi)\n    1003:\tje     1000 <routine>\n"},
        {"branch on a vector test", "    1000:\tvptest %ymm0,%ymm0\n    1005:\tjne    1000 <routine>\n"},
        {"branch on a mask test", "    1000:\tkortestw %k1,%k1\n    1004:\tje     1000 <routine>\n"},
        {"state word spilled, reloaded, used as an index",
         "    1000:\tmov    (%rdi),%rax\n    1003:\tmov    %rax,-0x8(%rsp)\n"
         "    1008:\tmov    -0x8(%rsp),%rcx\n    100d:\tmov    (%rsi,%rcx,1),%rdx\n"},
        {"gather", "    1000:\tvpgatherqq (%rsi,%zmm1,8),%zmm0{%k1}\n"},
        {"scatter", "    1000:\tvpscatterqq %zmm0,(%rdi,%zmm1,8){%k1}\n"},
        {"vector division", "    1000:\tvdivpd %zmm1,%zmm0,%zmm0\n"},
        {"square root", "    1000:\tvsqrtpd %zmm0,%zmm1\n"},
        {"division of a state word",
         "    1000:\tmov    (%rdi),%rax\n    1003:\txor    %edx,%edx\n    1005:\tdiv    %rcx\n"},
        {"floating-point arithmetic", "    1000:\tvaddpd %zmm1,%zmm0,%zmm0\n"},
        {"string instruction of a loaded count",
         "    1000:\tmov    (%rsi),%rcx\n    1003:\trep stos %rax,%es:(%rdi)\n"},
        {"memcpy of a secret length", "    1000:\tmovzbl (%rsi),%edx\n    1003:\tcall   2000 <memcpy@plt>\n"},
        {"call out of the checked code", "    1000:\tcall   2000 <getenv@plt>\n"},
        {"jump through a loaded state word", "    1000:\tmov    (%rdi),%rax\n    1003:\tjmp    *%rax\n"},
        {"branch after a jump table",
         "    1000:\tlea    0x100(%rip),%rdx        # 1107 <routine+0x107>\n"
         "    1007:\tmovslq (%rdx,%rsi,4),%rax\n    100b:\tadd    %rdx,%rax\n    100e:\tjmp    *%rax\n"
         "    1010:\tmov    (%rdi),%rax\n    1013:\ttest   %rax,%rax\n    1016:\tje     1000 <routine>\n"},
    };
    for (const auto &c : cases) EXPECT_NE(faults_of(c.body), "") << c.fault;
}

TEST(DisassemblyRule, NamesTheRoutineAndTheInstruction) {
    EXPECT_EQ(faults_of("    1000:\tvsqrtpd %zmm0,%zmm1\n"),
              "routine: vsqrtpd %zmm0,%zmm1  (division or square root: variable latency)\n");
}

// A callee sees the taint its caller passes: a state word handed over as
// the "length" of a routine that branches on its length is reported.
TEST(DisassemblyRule, FollowsArgumentsIntoCallees) {
    const std::string text =
        "0000000000001000 <caller>:\n"
        "    1000:\tmov    (%rdi),%rsi\n"
        "    1003:\tcall   2000 <callee>\n"
        "    1008:\tret\n"
        "0000000000002000 <callee>:\n"
        "    2000:\ttest   %rsi,%rsi\n"
        "    2003:\tje     2005 <callee+0x5>\n"
        "    2005:\tret\n";
    const auto routines = vakct::parse_objdump(text, "test");
    const auto findings = vakct::check(routines, {0});
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].routine, "callee");
}

// A structure argument with public words in bytes [0x600, 0x700): a pointer
// loaded from there may address memory, a word from before it may not.
TEST(DisassemblyRule, PublicFieldsOfAStructure) {
    const std::vector<vakct::PublicFields> fields = {{"^routine$", 0, 0x600, 0x700}};
    const auto findings = [&](const std::string &body) {
        const auto routines = vakct::parse_objdump("0000000000001000 <routine>:\n" + body, "test");
        return vakct::check(routines, {}, nullptr, fields).size();
    };
    EXPECT_EQ(findings("    1000:\tmov    0x608(%rdi),%rax\n    1007:\tvmovdqu64 (%rax),%zmm0\n"), 0u);
    EXPECT_EQ(findings("    1000:\tmov    0x5f8(%rdi),%rax\n    1007:\tvmovdqu64 (%rax),%zmm0\n"), 1u);
    EXPECT_EQ(findings("    1000:\tmov    (%rdi,%rsi,8),%rax\n    1004:\tvmovdqu64 (%rax),%zmm0\n"), 1u);
}

// Structures whose public words a layout names, as libvak's: a job whose
// word at 8 points at an array of message pointers and whose word at 16
// points at an array of lengths, taken by "run" (argument 0) and by "lane"
// (argument 0), which the caller hands a job in its own frame.  Each case is
// a caller "run"; every routine follows from it.
TEST(DisassemblyRule, TypedStructuresPublicWordsAndData) {
    vakct::Types types;
    types.layouts = {{"job", 24, false, {{0, 8, ""}, {8, 16, "words"}, {16, 24, "words"}}},
                     {"words", 8, true, {{0, 8, ""}}}};
    types.arguments = {{"^run$", 0, "job"}, {"^lane$", 0, "job"}};
    const struct {
        const char *what;
        const char *code;
        size_t findings;
    } cases[] = {
        {"a length from the job's array, as a branch",
         "0000000000001000 <run>:\n    1000:\tmov    0x10(%rdi),%rax\n    1004:\tmov    (%rax,%rsi,8),%rcx\n"
         "    1008:\ttest   %rcx,%rcx\n    100b:\tje     1000 <run>\n",
         0},
        {"a message byte through the job's array of pointers, as a branch",
         "0000000000001000 <run>:\n    1000:\tmov    0x8(%rdi),%rax\n    1004:\tmov    (%rax,%rsi,8),%rcx\n"
         "    1008:\tcmpb   $0x0,(%rcx)\n    100b:\tje     1000 <run>\n",
         1},
        {"a pointer stepping through the array of lengths",
         "0000000000001000 <run>:\n    1000:\tmov    0x10(%rdi),%rax\n    1004:\tmov    (%rax),%rcx\n"
         "    1007:\tadd    $0x8,%rax\n    100b:\ttest   %rcx,%rcx\n    100e:\tjne    1004 <run+0x4>\n",
         0},
        {"a job in the caller's frame, handed to a typed callee, read back",
         "0000000000001000 <run>:\n    1000:\tsub    $0x40,%rsp\n    1004:\tlea    0x8(%rsp),%rdi\n"
         "    1009:\tmov    %rdi,0x30(%rsp)\n    100e:\tcall   2000 <lane>\n    1013:\tmov    "
         "0x30(%rsp),%rdi\n"
         "    1018:\tmov    (%rdi),%rax\n    101b:\ttest   %rax,%rax\n    101e:\tje     1024 <run+0x24>\n"
         "    1020:\tadd    $0x40,%rsp\n    1024:\tret\n"
         "0000000000002000 <lane>:\n    2000:\tret\n",
         0},
        {"a word past the job's public words, as a branch",
         "0000000000001000 <run>:\n    1000:\tmov    0x18(%rdi),%rax\n    1004:\ttest   %rax,%rax\n"
         "    1007:\tje     1000 <run>\n",
         1},
        {"a message word handed by value to a helper that branches on it",
         "0000000000001000 <run>:\n    1000:\tmov    0x8(%rdi),%rax\n    1004:\tmov    (%rax),%rax\n"
         "    1007:\tmov    (%rax),%rdi\n    100a:\tcall   2000 <helper>\n    100f:\tret\n"
         "0000000000002000 <helper>:\n    2000:\ttest   $0x1,%dil\n    2004:\tjne    2000 <helper>\n    "
         "2006:\tret\n",
         1},
        {"a routine's cold part, which goes on with a message byte",
         "0000000000001000 <run>:\n    1000:\tmov    0x8(%rdi),%rax\n    1004:\tmov    (%rax),%rax\n"
         "    1007:\tmovzbl (%rax),%ecx\n    100a:\ttest   %rsi,%rsi\n    100d:\tje     2000 <run.cold>\n"
         "    100f:\tret\n"
         "0000000000002000 <run.cold>:\n    2000:\ttest   %ecx,%ecx\n    2002:\tjne    2000 <run.cold>\n",
         1},
    };
    for (const auto &c : cases) {
        const auto routines = vakct::parse_objdump(c.code, "test");
        std::string lines;
        const auto findings = vakct::check(routines, {0}, nullptr, {}, types);
        for (const auto &f : findings) lines += f.line() + "\n";
        EXPECT_EQ(findings.size(), c.findings) << c.what << "\n" << lines;
    }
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

// A sanitizer's instrumentation is code the rule does not allow.
VAK_TEST_LABELS("fast");

// Every routine reached from the exports: CryptHash and the mode, the byte
// operations, the permutations and the absorb routines.
TEST_P(Avx512, NoDataReachesABranchOrAnAddress) {
    const auto routines = vakct::parse_objdump(vakct::disassemble(lib().info->path), lib().name());
    std::vector<size_t> roots;
    for (const std::string &e : lib().declared_exports())
        for (size_t i = 0; i < routines.size(); ++i)
            if (routines[i].name == e) roots.push_back(i);
    ASSERT_EQ(roots.size(), lib().declared_exports().size())
        << "exports found in the disassembly (stripped?)";
    std::vector<std::string> checked;
    for (const auto &f : vakct::check(routines, roots, &checked)) ADD_FAILURE() << f.line();
    const std::string absorb = lib().width == 1280 ? "vak1280_avx512_absorb_r" : "vak1536_avx512_absorb_r";
    unsigned absorbs = 0, mode = 0;
    for (const std::string &c : checked) {
        absorbs += c.find(absorb) != std::string::npos;
        mode += c.find("crypt_hash") != std::string::npos;
    }
    EXPECT_EQ(absorbs, 3u) << "absorb routines reached from the exports";
    EXPECT_EQ(mode, 1u) << "the mode reached from CryptHash";
}

// Starts from a clean upper state and reports what call leaves: XINUSE
// (XGETBV 1) bits 2 and 6, upper halves of ymm0..15 and zmm0..15 in use.
[[gnu::noinline]] unsigned upper_state_after(const std::function<void()> &call) {
    __asm__ __volatile__("vzeroupper" ::: "xmm0");
    call();
    unsigned lo, hi;
    __asm__ __volatile__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(1));
    return lo & 0x44u;
}

VAK_TEST_LABELS("fast sanitizer-safe");

TEST_P(Avx512, EveryExportReturnsWithCleanUpperState) {
    if (!lib().runnable()) GTEST_SKIP() << lib().not_runnable_reason();
    if (!processor_reports_state_in_use()) GTEST_SKIP() << "XGETBV 1 (XINUSE) not supported here";
    // A routine that dirties the state must be seen.
    ASSERT_NE(upper_state_after([] {
                  __asm__ __volatile__("vpcmpeqd %%ymm0, %%ymm0, %%ymm0" ::: "xmm0");
              }),
              0u)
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
