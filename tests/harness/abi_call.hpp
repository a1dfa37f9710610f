// SPDX-License-Identifier: MIT OR Apache-2.0
// Calling-contract checker: calls a routine through an assembly trampoline
// (abi_call.S) that loads every general-purpose register, the callee-saved
// ones included, and ymm0..ymm15 with random values, runs the routine on a
// private stack fenced with canary bytes above and below, and records every
// register afterwards.  check_call() compares the two sets of registers and
// the canaries with the rules of a contract and lists every violation.
//
// This header is also included by abi_call.S for the structure offsets.
#pragma once

// Register slots in AbiRegisters::gpr, in the processor's numbering.
#define VAK_ABI_RAX 0
#define VAK_ABI_RCX 1
#define VAK_ABI_RDX 2
#define VAK_ABI_RBX 3
#define VAK_ABI_RSP 4
#define VAK_ABI_RBP 5
#define VAK_ABI_RSI 6
#define VAK_ABI_RDI 7
#define VAK_ABI_R8 8
#define VAK_ABI_R9 9
#define VAK_ABI_R10 10
#define VAK_ABI_R11 11
#define VAK_ABI_R12 12
#define VAK_ABI_R13 13
#define VAK_ABI_R14 14
#define VAK_ABI_R15 15

// Byte offsets in AbiRegisters and AbiCall.
#define VAK_ABI_REGS_GPR 0
#define VAK_ABI_REGS_YMM 128
#define VAK_ABI_REGS_RFLAGS 640
#define VAK_ABI_REGS_MXCSR 648
#define VAK_ABI_REGS_X87CW 652
#define VAK_ABI_CALL_FN 0
#define VAK_ABI_CALL_IN 8
#define VAK_ABI_CALL_OUT 16
#define VAK_ABI_CALL_STACK 24
#define VAK_ABI_CALL_SAVED_RSP 32
#define VAK_ABI_CALL_MXCSR 40
#define VAK_ABI_CALL_X87CW 44

#ifndef __ASSEMBLER__

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace vaktest::abi {

struct AbiRegisters {
    uint64_t gpr[16];                 // rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8..r15
    alignas(32) uint64_t ymm[16][4];  // ymm0..ymm15, element 0 first
    uint64_t rflags;                  // out only
    uint32_t mxcsr;                   // out only
    uint16_t x87_control;             // out only
};

struct AbiCall {
    const void *fn;
    const AbiRegisters *in;
    AbiRegisters *out;
    unsigned char *stack;  // rsp just before the call instruction (16-byte aligned)
    uint64_t saved_rsp;    // the trampoline's own stack, while the routine runs
    uint32_t mxcsr;        // control state the routine was entered with
    uint16_t x87_control;
};

static_assert(offsetof(AbiRegisters, gpr) == VAK_ABI_REGS_GPR);
static_assert(offsetof(AbiRegisters, ymm) == VAK_ABI_REGS_YMM);
static_assert(offsetof(AbiRegisters, rflags) == VAK_ABI_REGS_RFLAGS);
static_assert(offsetof(AbiRegisters, mxcsr) == VAK_ABI_REGS_MXCSR);
static_assert(offsetof(AbiRegisters, x87_control) == VAK_ABI_REGS_X87CW);
static_assert(offsetof(AbiCall, fn) == VAK_ABI_CALL_FN);
static_assert(offsetof(AbiCall, in) == VAK_ABI_CALL_IN);
static_assert(offsetof(AbiCall, out) == VAK_ABI_CALL_OUT);
static_assert(offsetof(AbiCall, stack) == VAK_ABI_CALL_STACK);
static_assert(offsetof(AbiCall, saved_rsp) == VAK_ABI_CALL_SAVED_RSP);
static_assert(offsetof(AbiCall, mxcsr) == VAK_ABI_CALL_MXCSR);
static_assert(offsetof(AbiCall, x87_control) == VAK_ABI_CALL_X87CW);

extern "C" void vak_abi_call(AbiCall *call);

// Register masks, bit i for gpr slot i.
constexpr uint32_t bit(int reg) { return 1u << reg; }
constexpr uint32_t kArgumentRegisters = bit(VAK_ABI_RDI) | bit(VAK_ABI_RSI) | bit(VAK_ABI_RDX) |
                                        bit(VAK_ABI_RCX) | bit(VAK_ABI_R8) | bit(VAK_ABI_R9);
constexpr uint32_t kScratchRegisters = bit(VAK_ABI_RAX) | bit(VAK_ABI_R10) | bit(VAK_ABI_R11);
// Everything but rbx, rbp, r12..r15 (rsp is checked on its own).
constexpr uint32_t kCallerSaved = kArgumentRegisters | kScratchRegisters;

struct Contract {
    const char *name;
    uint32_t may_change;   // general-purpose registers the routine may change
    bool stack_below_rsp;  // may use stack memory below its rsp (red zone included)
    int max_ymm_changed;   // 16: any vector register may change
};

// Ordinary function of the platform's calling convention.
inline constexpr Contract kSystemV = {"System V", kCallerSaved, true, 16};
// Multi-block absorb kernel: argument and scratch registers only, no stack.
inline constexpr Contract kAbsorbKernel = {"absorb kernel", kCallerSaved, false, 16};
// Permutation kernel: no general-purpose register, no stack, at most n ymm.
constexpr Contract strict_kernel(int max_ymm) { return {"strict kernel", 0, false, max_ymm}; }

// Integer arguments in order (rdi, rsi, rdx, rcx, r8, r9).  A 32-bit
// argument gets random upper bits, which the routine must ignore.
struct Arg {
    uint64_t value;
    bool is32 = false;
};
inline Arg arg64(uint64_t v) { return {v, false}; }
inline Arg arg64(const void *p) { return {reinterpret_cast<uint64_t>(p), false}; }
inline Arg arg32(uint32_t v) { return {v, true}; }

// Calls fn(args...) once through the trampoline with random register
// contents and returns every breach of the contract (empty: none).
inline std::vector<std::string> check_call(const void *fn, const std::vector<Arg> &args,
                                           const Contract &contract, std::mt19937_64 &rng) {
    static const char *const kNames[16] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
                                           "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15"};
    static const int kArgumentOrder[6] = {VAK_ABI_RDI, VAK_ABI_RSI, VAK_ABI_RDX,
                                          VAK_ABI_RCX, VAK_ABI_R8,  VAK_ABI_R9};
    // The private stack: canaries below the routine's stack pointer (its
    // frames and red zone) and above it (the caller's frame).
    constexpr std::size_t kBelow = 64 * 1024, kAbove = 512;
    std::vector<unsigned char> memory(kBelow + kAbove + 64);
    unsigned char *base = memory.data() + (64 - reinterpret_cast<uintptr_t>(memory.data()) % 64);
    unsigned char *rsp = base + kBelow;
    for (std::size_t i = 0; i < kBelow + kAbove; ++i) base[i] = static_cast<unsigned char>(rng());
    const std::vector<unsigned char> canaries(base, base + kBelow + kAbove);

    AbiRegisters in{}, out{};
    for (auto &r : in.gpr) r = rng();
    for (auto &v : in.ymm)
        for (auto &e : v) e = rng();
    for (std::size_t k = 0; k < args.size() && k < 6; ++k)
        in.gpr[kArgumentOrder[k]] =
            args[k].is32 ? (rng() << 32) | (args[k].value & 0xFFFFFFFFu) : args[k].value;
    in.gpr[VAK_ABI_RSP] = reinterpret_cast<uint64_t>(rsp);

    AbiCall call{fn, &in, &out, rsp, 0, 0, 0};
    vak_abi_call(&call);

    std::vector<std::string> bad;
    for (int i = 0; i < 16; ++i)
        if (i != VAK_ABI_RSP && out.gpr[i] != in.gpr[i] && !(contract.may_change & bit(i)))
            bad.push_back(std::string("changed ") + kNames[i]);
    if (out.gpr[VAK_ABI_RSP] != in.gpr[VAK_ABI_RSP]) bad.push_back("rsp not restored");
    if (out.rflags & 0x400) bad.push_back("returned with the direction flag set");
    if (out.mxcsr != call.mxcsr) bad.push_back("changed MXCSR");
    if (out.x87_control != call.x87_control) bad.push_back("changed the x87 control word");

    if (std::memcmp(rsp, canaries.data() + kBelow, kAbove) != 0)
        bad.push_back("wrote above its stack pointer, into the caller's frame");
    // Below: everything but the return address the call instruction pushed.
    if (!contract.stack_below_rsp) {
        for (std::size_t i = 0; i + 8 < kBelow; ++i) {
            if (base[i] != canaries[i]) {
                bad.push_back("used stack memory, down to rsp - " + std::to_string(kBelow - i));
                break;
            }
        }
    }

    int changed = 0;
    for (int i = 0; i < 16; ++i) {
        if (std::memcmp(out.ymm[i], in.ymm[i], 32) == 0) continue;
        ++changed;
        const bool low_kept = std::memcmp(out.ymm[i], in.ymm[i], 16) == 0;
        const bool high_zero = out.ymm[i][2] == 0 && out.ymm[i][3] == 0;
        if (contract.max_ymm_changed < 16 && low_kept && high_zero)
            bad.push_back("cleared the upper half of ymm" + std::to_string(i) + " (VZEROUPPER)");
    }
    if (changed > contract.max_ymm_changed)
        bad.push_back("changed " + std::to_string(changed) + " vector registers, at most " +
                      std::to_string(contract.max_ymm_changed) + " allowed");
    return bad;
}

// Calls fn(args...) once through the trampoline on a private stack of kBelow
// bytes that all start as fill, with every other register taken from a
// generator seeded with seed, and returns those bytes afterwards: what the
// routine left in the stack memory it used.  Two calls with the same seed
// and argument values start from identical machines.
inline std::vector<unsigned char> stack_after_call(const void *fn, const std::vector<Arg> &args,
                                                   uint64_t seed, unsigned char fill) {
    static const int kArgumentOrder[6] = {VAK_ABI_RDI, VAK_ABI_RSI, VAK_ABI_RDX,
                                          VAK_ABI_RCX, VAK_ABI_R8,  VAK_ABI_R9};
    constexpr std::size_t kBelow = 64 * 1024, kAbove = 512;
    std::vector<unsigned char> memory(kBelow + kAbove + 64, fill);
    unsigned char *base = memory.data() + (64 - reinterpret_cast<uintptr_t>(memory.data()) % 64);
    unsigned char *rsp = base + kBelow;

    std::mt19937_64 rng(seed);
    AbiRegisters in{}, out{};
    for (auto &r : in.gpr) r = rng();
    for (auto &v : in.ymm)
        for (auto &e : v) e = rng();
    for (std::size_t k = 0; k < args.size() && k < 6; ++k) in.gpr[kArgumentOrder[k]] = args[k].value;
    in.gpr[VAK_ABI_RSP] = reinterpret_cast<uint64_t>(rsp);
    AbiCall call{fn, &in, &out, rsp, 0, 0, 0};
    vak_abi_call(&call);
    return std::vector<unsigned char>(base, base + kBelow);
}

}  // namespace vaktest::abi

#endif  // __ASSEMBLER__
