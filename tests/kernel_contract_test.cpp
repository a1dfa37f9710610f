// SPDX-License-Identifier: MIT OR Apache-2.0
// The calling contract of every exported routine of every library, checked
// through the trampoline of abi_call.S with random values in all registers
// and canaries around a private stack:
//   - the permutation kernels a library exports:
//     no general-purpose register changed, no stack memory at all (red zone
//     included), at most 9 (1280) or 10 (1536) ymm registers changed, no
//     VZEROUPPER;
//   - the absorb kernels: only argument and scratch registers, no stack;
//   - every other export: the System V rules (rbx, rbp, r12..r15 and rsp
//     preserved, direction flag clear, MXCSR and x87 control word kept).
// A new export without a known argument list fails the test, so nothing
// exported goes unchecked.  The checker itself is tested on routines that
// break the contract on purpose.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "abi_call.hpp"
#include "labels.hpp"
#include "library.hpp"
#include "util.hpp"

extern "C" {
void vak_abi_test_keeps_everything();
void vak_abi_test_clobbers_rbx();
void vak_abi_test_clobbers_r12();
void vak_abi_test_changes_rsi();
void vak_abi_test_pushes();
void vak_abi_test_uses_red_zone();
void vak_abi_test_writes_callers_frame();
void vak_abi_test_vzeroupper();
void vak_abi_test_writes_ten_ymm();
void vak_abi_test_sets_direction_flag();
void vak_abi_test_changes_mxcsr();
}

VAK_TEST_LABELS("fast sanitizer-safe");

namespace vaktest {
namespace {

using abi::Arg;
using abi::arg32;
using abi::arg64;
using abi::Contract;

std::string joined(const std::vector<std::string> &v) {
    std::string s;
    for (const auto &x : v) s += (s.empty() ? "" : "; ") + x;
    return s;
}

// ---------------------------------------------------------------------------
// The checker on routines that break one rule each.

struct BrokenCase {
    const char *routine;
    void (*fn)();
    Contract contract;
    const char *expected;  // a substring of the report, or "" when the call is fine
};

TEST(AbiChecker, CatchesEveryKindOfBreach) {
    const Contract strict9 = abi::strict_kernel(9), strict10 = abi::strict_kernel(10);
    const BrokenCase cases[] = {
        {"keeps everything", vak_abi_test_keeps_everything, strict9, ""},
        {"keeps everything", vak_abi_test_keeps_everything, abi::kSystemV, ""},
        {"clobbers rbx", vak_abi_test_clobbers_rbx, strict9, "changed rbx"},
        {"clobbers rbx", vak_abi_test_clobbers_rbx, abi::kAbsorbKernel, "changed rbx"},
        {"clobbers rbx", vak_abi_test_clobbers_rbx, abi::kSystemV, "changed rbx"},
        {"clobbers r12", vak_abi_test_clobbers_r12, abi::kSystemV, "changed r12"},
        {"changes rsi", vak_abi_test_changes_rsi, strict9, "changed rsi"},
        {"changes rsi", vak_abi_test_changes_rsi, abi::kAbsorbKernel, ""},
        {"pushes", vak_abi_test_pushes, strict9, "used stack memory"},
        {"pushes", vak_abi_test_pushes, abi::kAbsorbKernel, "used stack memory"},
        {"pushes", vak_abi_test_pushes, abi::kSystemV, ""},
        {"uses red zone", vak_abi_test_uses_red_zone, strict10, "used stack memory"},
        {"uses red zone", vak_abi_test_uses_red_zone, abi::kSystemV, ""},
        {"writes caller's frame", vak_abi_test_writes_callers_frame, abi::kSystemV, "above"},
        {"vzeroupper", vak_abi_test_vzeroupper, strict9, "VZEROUPPER"},
        {"vzeroupper", vak_abi_test_vzeroupper, abi::kSystemV, ""},
        {"writes ten ymm", vak_abi_test_writes_ten_ymm, strict9, "changed 10 vector registers"},
        {"writes ten ymm", vak_abi_test_writes_ten_ymm, strict10, ""},
        {"sets DF", vak_abi_test_sets_direction_flag, abi::kSystemV, "direction flag"},
        {"changes MXCSR", vak_abi_test_changes_mxcsr, abi::kSystemV, "MXCSR"},
    };
    std::mt19937_64 rng(20);
    for (const auto &c : cases) {
        const auto report = joined(
            abi::check_call(reinterpret_cast<const void *>(c.fn), {arg64(uint64_t{0})}, c.contract, rng));
        if (*c.expected == '\0')
            EXPECT_EQ(report, "") << c.routine << " as " << c.contract.name;
        else
            EXPECT_NE(report.find(c.expected), std::string::npos)
                << c.routine << " as " << c.contract.name << ": got \"" << report << "\"";
    }
}

// ---------------------------------------------------------------------------
// Every export of every library.

// The buffers a routine works on; pointers in the argument lists point here.
struct Buffers {
    alignas(64) unsigned char state[200];
    alignas(64) unsigned char data[1024];
    alignas(64) unsigned char out[512];
    alignas(64) unsigned char vector[32];
    unsigned char *st() { return state + 1; }  // an odd address
};

using ArgsFor = std::function<std::vector<Arg>(Buffers &, int trial)>;

// Argument lists by export name (state-interface operations by the name
// after the prefix).  trial varies the lengths and counts.
std::map<std::string, ArgsFor> signatures(unsigned S) {
    static const int digest[3] = {512, 768, 1024};
    static const uint32_t rounds[4] = {0, 7, 12, 0xFFFFFFFFu};
    auto state_only = [](Buffers &b, int) { return std::vector<Arg>{arg64(b.st())}; };
    std::map<std::string, ArgsFor> m = {
        {"CryptHash",
         [](Buffers &b, int t) {
             return std::vector<Arg>{arg32(static_cast<uint32_t>(digest[t % 3])), arg64(b.data),
                                     arg64(uint64_t{8 * 600 + 5}), arg64(b.out)};
         }},
        {"Initialize", state_only},
        {"AddBytes",
         [S](Buffers &b, int t) {
             return std::vector<Arg>{arg64(b.st()), arg64(b.data), arg32(t), arg32(S - t)};
         }},
        {"OverwriteBytes",
         [S](Buffers &b, int t) {
             return std::vector<Arg>{arg64(b.st()), arg64(b.data), arg32(t + 1), arg32(S - t - 1)};
         }},
        {"OverwriteWithZeroes",
         [S](Buffers &b, int t) {
             return std::vector<Arg>{arg64(b.st()), arg32(S - t)};
         }},
        {"ExtractBytes",
         [S](Buffers &b, int t) {
             return std::vector<Arg>{arg64(b.st()), arg64(b.out), arg32(t), arg32(S - t)};
         }},
        {"ExtractAndAddBytes",
         [S](Buffers &b, int t) {
             return std::vector<Arg>{arg64(b.st()), arg64(b.data), arg64(b.out), arg32(t), arg32(S - t)};
         }},
        {"Permute_Nrounds",
         [](Buffers &b, int t) {
             return std::vector<Arg>{arg64(b.st()), arg32(rounds[t % 4])};
         }},
        {"Permute_6rounds", state_only},
        {"Permute_12rounds", state_only},
        {"vak_permute12", state_only},
        {"vak_permute6", state_only},
        {"vak1536_p12", state_only},
        {"vak1536_round",
         [](Buffers &b, int) {
             return std::vector<Arg>{arg64(b.st()), arg64(b.vector)};
         }},
    };
    for (int k = 1; k <= 12; ++k) m["vak_round_" + std::to_string(k)] = state_only;
    for (unsigned rate : {88u, 56u, 24u})
        m["vak_absorb_blocks_dm_r" + std::to_string(rate)] = [](Buffers &b, int t) {
            return std::vector<Arg>{arg64(b.st()), arg64(b.data), arg64(uint64_t(t % 4))};
        };
    return m;
}

// The contract of each permutation kernel and absorb kernel; every other
// export keeps the System V rules.
const std::map<std::string, Contract> &kernel_contracts() {
    static const std::map<std::string, Contract> m = {
        {"vak_permute12", abi::strict_kernel(9)},         {"vak_permute6", abi::strict_kernel(9)},
        {"vak_absorb_blocks_dm_r88", abi::kAbsorbKernel}, {"vak_absorb_blocks_dm_r56", abi::kAbsorbKernel},
        {"vak_absorb_blocks_dm_r24", abi::kAbsorbKernel}, {"vak1536_p12", abi::strict_kernel(10)},
        {"vak1536_round", abi::strict_kernel(10)},
    };
    return m;
}

void fill(Buffers &b, std::mt19937_64 &rng) {
    for (auto &x : b.state) x = static_cast<unsigned char>(rng());
    for (auto &x : b.data) x = static_cast<unsigned char>(rng());
    for (auto &x : b.out) x = static_cast<unsigned char>(rng());
    const uint64_t constant[4] = {0x58, rng(), rng(), rng()};
    std::memcpy(b.vector, constant, sizeof constant);
}

// Calls fn directly with the same arguments on a second set of buffers, so
// the checked call can be compared with an ordinary one.  Every export takes
// at most five integer arguments; extra ones are ignored by the callee.
void call_directly(const void *fn, const std::vector<Arg> &args) {
    using Any = void (*)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
    uint64_t v[6] = {};
    for (std::size_t i = 0; i < args.size(); ++i) v[i] = args[i].value;
    reinterpret_cast<Any>(const_cast<void *>(fn))(v[0], v[1], v[2], v[3], v[4], v[5]);
}

class KernelContract : public LibraryTest {};

TEST_P(KernelContract, EveryExportKeepsItsContract) {
    const Library &lib = *GetParam();
    const auto &kernels = kernel_contracts();
    const auto sigs = signatures(lib.state_bytes);
    const std::string prefix = std::string(lib.info->prefix) + "_";
    std::mt19937_64 rng(21);
    for (const std::string &name : lib.dynamic_symbols) {
        const std::string key = name.starts_with(prefix) ? name.substr(prefix.size()) : name;
        const auto sig = sigs.find(key);
        if (sig == sigs.end()) {
            ADD_FAILURE() << "no argument list known for export " << name;
            continue;
        }
        const auto k = kernels.find(name);
        const Contract contract = k != kernels.end() ? k->second : abi::kSystemV;
        const void *fn = lib.symbol(name.c_str());
        ASSERT_NE(fn, nullptr) << name;
        for (int trial = 0; trial < 4; ++trial) {
            Buffers checked, direct;
            fill(checked, rng);
            std::memcpy(&direct, &checked, sizeof checked);
            const auto report = abi::check_call(fn, sig->second(checked, trial), contract, rng);
            EXPECT_EQ(joined(report), "") << name << " (" << contract.name << "), trial " << trial;
            call_directly(fn, sig->second(direct, trial));
            EXPECT_EQ(hex(checked.state, sizeof checked.state), hex(direct.state, sizeof direct.state))
                << name << ": the checked call computed something else";
            EXPECT_EQ(hex(checked.out, sizeof checked.out), hex(direct.out, sizeof direct.out))
                << name << ": the checked call computed something else";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllLibraries, KernelContract, ::testing::ValuesIn(all_libraries()),
                         [](const auto &info) { return row_name(info.param); });

// ---------------------------------------------------------------------------
// Every kernel a library exports has a row in each suite that tests it.

// The suites that test each exported kernel, by the start of its name.
struct KernelSuites {
    const char *kernel;  // a symbol, or a prefix followed by '*'
    std::vector<std::string> suites;
};
const KernelSuites kKernelSuites[] = {
    {"vak_permute12", {"Kernels1280", "KernelContract"}},
    {"vak_permute6", {"Kernels1280", "KernelContract"}},
    {"vak_round_*", {"Kernels1280", "KernelContract"}},
    {"vak_absorb_blocks_dm_r*", {"Absorb1280", "KernelContract"}},
    {"vak1536_p12", {"Kernels1536", "KernelContract"}},
    {"vak1536_round", {"Kernels1536", "KernelContract"}},
};

// Whether a test of suite (under any instantiation) runs on the library row.
bool suite_has_row(const std::string &suite, const Library *lib) {
    const ::testing::UnitTest &unit = *::testing::UnitTest::GetInstance();
    const std::string row = "/" + row_name(lib);
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const ::testing::TestSuite &ts = *unit.GetTestSuite(i);
        const std::string name = ts.name();
        if (name != suite && !name.ends_with("/" + suite)) continue;
        for (int j = 0; j < ts.total_test_count(); ++j)
            if (std::string(ts.GetTestInfo(j)->name()).ends_with(row)) return true;
    }
    return false;
}

class KernelCoverage : public ::testing::TestWithParam<const Library *> {};

TEST_P(KernelCoverage, EveryExportedKernelRunsInItsSuites) {
    const Library *lib = GetParam();
    for (const std::string &kernel : lib->kernels()) {
        const KernelSuites *entry = nullptr;
        for (const KernelSuites &k : kKernelSuites) {
            const std::string_view key = k.kernel;
            if (key.ends_with('*') ? kernel.starts_with(key.substr(0, key.size() - 1)) : kernel == key)
                entry = &k;
        }
        if (entry == nullptr) {
            ADD_FAILURE() << lib->name() << " exports " << kernel << ", which no suite tests";
            continue;
        }
        for (const std::string &suite : entry->suites)
            EXPECT_TRUE(suite_has_row(suite, lib))
                << lib->name() << " exports " << kernel << " but suite " << suite << " has no row for it";
    }
}

INSTANTIATE_TEST_SUITE_P(AllLibraries, KernelCoverage, ::testing::ValuesIn(all_libraries()),
                         [](const auto &info) { return row_name(info.param); });

}  // namespace
}  // namespace vaktest
