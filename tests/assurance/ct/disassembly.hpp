// SPDX-License-Identifier: MIT OR Apache-2.0
// The disassembly rule: constant-time evidence for code that valgrind cannot
// run (AVX-512), read from objdump's text of the built code.
//
// Every instruction of a checked routine must be on an allow-list of
// instructions whose time does not depend on their operands (moves, integer
// and vector logic, shifts, rotations, permutations, additions,
// multiplications, mask operations, jumps, calls, prefetches).  Not on it:
// division, square roots and every other floating-point operation (their
// time depends on the values), gathers and scatters (their addresses come
// from vector lanes) and anything the list does not know.  A division
// (DIV, IDIV) passes only when its operands are public, a string
// instruction (REP STOS, REP MOVS) only when its count and pointers are, as
// below; a jump through a table may continue at any instruction of the
// routine.
//
// Which values are public is a data-flow rule over each routine, in program
// order with the branches followed to a fixed point:
//   - on entry every general-purpose argument register holds a pointer, a
//     length, a count or a digest size (the signatures of every checked
//     routine: the state interface, CryptHash, the absorb routines, libvak's
//     flavour entries), so they are public; so are the callee-saved
//     registers and the stack pointer; vector and mask registers are secret;
//   - a value loaded from memory is secret, except from the routine's own
//     stack slots at fixed offsets (it is what the routine stored there:
//     spilled lengths and pointers stay public), from constants addressed
//     through %rip, and from the bytes of a pointer argument's structure
//     that a PublicFields row names as lengths, pointers or masks (at a
//     fixed offset from the argument);
//   - a result is secret when any operand is (a register cleared with
//     itself, e.g. vpxor %xmm0,%xmm0,%xmm0, is public), and the flags are
//     secret when the operation that set them read a secret;
//   - a call passes the taint of its argument registers to the callee (a
//     routine of the same code), whose result register comes back with the
//     taint it has at its returns.
// A report is made for: a conditional branch on secret flags, a memory
// address built from a secret or from a vector register, a division with a
// secret operand, a call or jump through a secret register, a call out of the
// checked code other than memcpy/memset/memmove with public arguments, and
// any instruction off the list.  So branches are allowed exactly where their
// condition comes from lengths, counts and pointers.
//
// What it cannot see: a callee writing secrets into the caller's stack
// slots through a pointer (a buffer the caller stored public bytes into
// and later reads back at a fixed offset would be taken as public); the
// timing of memcpy and memset themselves (libc's, which branch on length
// and alignment only); and anything the processor does beyond the
// instruction's architectural operands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vakct {

struct Instruction {
    uint64_t address = 0;
    std::string mnemonic, operands;
    std::string text;       // as objdump prints it
    std::string reference;  // the routine a call, jump or address load names, if any
    uint64_t target = 0;    // its address, when the file is linked (0: by name)
};

struct Routine {
    std::string object;  // the file it was read from
    std::string name;
    uint64_t address = 0;
    std::vector<Instruction> code;
};

// The routines of `objdump -dr --no-show-raw-insn` text, in order.
std::vector<Routine> parse_objdump(const std::string &text, const std::string &object);

// objdump's text of a file.
std::string disassemble(const std::string &path);

struct Finding {
    std::string routine, object, instruction, why;
    std::string line() const;
};

// A routine (symbol-name regex) whose argument (0 = %rdi) points at a
// structure with public words (pointers, lengths, masks) in its bytes
// [from, to): loads there at a fixed offset are public.
struct PublicFields {
    std::string routine;
    int argument;
    int64_t from, to;
};

// The public words of a structure, by name.  Bytes [from, to) hold public
// words: lengths, counts and masks when points_to is empty, else pointers,
// each to a structure of the layout points_to (a pointer whose layout is not
// named here is public too, but what it points at is data).  An array
// repeats its element of size bytes.  A load from a pointer of a layout is
// public when it lies in one of its fields: at a fixed offset, or, indexed,
// when the array it indexes starts in one.
struct Field {
    int64_t from, to;
    std::string points_to;
};
struct Layout {
    std::string name;
    int64_t size = 0;
    bool array = false;
    std::vector<Field> fields;
};

// A routine (symbol-name regex) whose argument (0 = %rdi; -1: its result,
// %rax) points at a structure of a layout.  A stack object whose address a routine passes as
// such an argument takes the layout in the caller's frame too.
struct Typed {
    std::string routine;
    int argument;
    std::string layout;
};

struct Types {
    std::vector<Layout> layouts;
    std::vector<Typed> arguments;
};

// Checks the routines that `roots` selects (indices into routines; all when
// empty) and every routine they reach by call, jump or address.  A routine
// that only calls reach starts with what its callers pass it; the roots and
// a routine whose address is taken start with public arguments.
std::vector<Finding> check(const std::vector<Routine> &routines, std::vector<size_t> roots = {},
                           std::vector<std::string> *checked = nullptr,
                           const std::vector<PublicFields> &fields = {}, const Types &types = {});

}  // namespace vakct
