// SPDX-License-Identifier: MIT OR Apache-2.0
// The disassembly rule (disassembly.hpp): the allow-list and the data flow.
#include "disassembly.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

namespace vakct {
namespace {

// ---------------------------------------------------------------------------
// The allow-list.  Mnemonics as objdump prints them (AT&T, optional size
// suffix); a leading "v" (VEX/EVEX) is taken off before the vector list.

const std::regex kInteger(
    R"(^(mov[bwlq]?|movabs[bwlq]?|movz[bw][wlq]?|movs[bwl][wlq]|movsx[bwlq]?|movzx[bwlq]?|movslq|)"
    R"(cmov[a-z]+|set[a-z]+|xchg[bwlq]?|lea[lq]?|push[q]?|pop[q]?|)"
    R"((add|sub|adc|sbb|and|or|xor|not|neg|inc|dec|cmp|test|shl|shr|sar|sal|rol|ror|shld|shrd|bt|bts|btr|btc)[bwlq]?|)"
    R"(lock cmpxchg[bwlq]?|bswap[lq]?|imul[bwlq]?|mul[bwlq]?|div[bwlq]?|idiv[bwlq]?|cltq|cqto|cltd|cwtl|cbtw|)"
    R"(andn|bzhi|rorx|sarx|shlx|shrx|blsr|blsi|blsmsk|tzcnt|lzcnt|popcnt|)"
    R"(leave[q]?|ret[q]?|call[q]?|jmp[q]?|j[a-z]+|nop[wlq]?|endbr64|ud2|prefetch(t0|t1|t2|nta|w)|cpuid|xgetbv)$)");
// The whole mnemonic must match, with or without its leading "v": vpaddd is tried as paddd and
// matches p(add|sub)[bwdq], while the mask instructions (kmovq, kortestw) match through the last
// alternative as they stand.
const std::regex kVector(
    R"(^(movdq[au](8|16|32|64)?|movap[sd]|movup[sd]|mov[hl]p[sd]|movq|movd|)"
    R"(p(and|andn|or|xor)[dq]?|(and|andn|or|xor)p[sd]|pternlog[dq]|)"
    R"(ps(ll|rl|ra)v?[wdq]|ps(ll|rl)dq|pro[lr]v?[dq]|)"
    R"(p(add|sub)[bwdq]|p(add|sub)u?s[bw]|pmul(ld|lq|udq|dq|lw|hw|huw)|p(min|max)[su][bwdq]|pabs[bwdq]|)"
    R"(pcmp(eq|gt)[bwdq]|pcmpu?[bwdq]|ptestn?m[bwdq]|)"
    R"(pshuf(b|d|hw|lw)|shufp[sd]|shuf[if](32x4|64x2)|punpck[lh](bw|wd|dq|qdq)|unpck[lh]p[sd]|)"
    R"(palignr|align[dq]|perm(q|d|pd|ps|b|w|2f128|2i128|ilp[sd]|[it]2[bwdq]|[it]2p[sd])|)"
    R"(p?blendm?[a-z]*|insert[if](128|32x4|64x4|64x2|32x8)|extract[if](128|32x4|64x4|64x2|32x8)|)"
    R"(pinsr[bwdq]|pextr[bwdq]|p?broadcast[a-z0-9]*|pmov[zs]x[bwd][wdq]|pmovu?s?[qdw][bwd]|)"
    R"(ptest|testp[sd]|zeroupper|zeroall|p?maskmov[dq]|)"
    R"(k(mov|and|andn|or|xor|xnor|not|shiftl|shiftr|add|unpck|ortest|test)[bwdq]*)$)");

// Only words the finding: it is asked once allowed() has said no. Gather and scatter are looked
// for first, so vpgatherdd gets the message about addresses and vdivpd the one about latency.
// Integer div never comes here, because kInteger lists it and step() judges it by its operands.
std::string forbidden_class(const std::string &m) {
    static const std::regex gather(R"(gather|scatter)");
    static const std::regex variable(R"(div|sqrt|rsqrt|rcp)");
    if (std::regex_search(m, gather)) return "gather or scatter: addresses from vector lanes";
    if (std::regex_search(m, variable)) return "division or square root: variable latency";
    return "not on the list of constant-time instructions";
}

// Being on the list is only the first test. Several listed instructions (div, ret, jmp, the string
// moves) are constant-time just under conditions on their operands, and step() checks those
// afterwards.
bool allowed(const std::string &m) {
    if (std::regex_match(m, kInteger)) return true;
    if (m.starts_with("rep stos") || m.starts_with("rep movs")) return true;  // counts checked below
    // The "v" is taken off for the vector list only, and the mnemonic is also tried unchanged for
    // names that match without it.
    const std::string v = m.size() > 1 && m[0] == 'v' ? m.substr(1) : m;
    return std::regex_match(v, kVector) || std::regex_match(m, kVector);
}

// ---------------------------------------------------------------------------
// Registers and operands.

enum class RegClass { none, gpr, vec, mask, rip };
// Names of different widths for one register share cls and index and differ only in size, in
// bytes. The state is kept by index, so a write to %eax is seen by a later read of %rax.
struct Reg {
    RegClass cls = RegClass::none;
    int index = 0;
    int size = 8;
};

// Takes the name without its "%". An unknown name, such as a segment register, gives a Reg of
// class none, which read() and write() pass over without touching the state.
Reg reg_named(const std::string &name) {
    static const std::map<std::string, Reg> table = [] {
        std::map<std::string, Reg> t;
        // The position in these four arrays is the register's index, so their order must agree
        // with RAX to RDI below and with the bare 3 used for %rbx where cpuid is handled.
        const char *r64[] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi"};
        const char *r32[] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
        const char *r16[] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
        const char *r8[] = {"al", "cl", "dl", "bl", "spl", "bpl", "sil", "dil"};
        for (int i = 0; i < 8; ++i) {
            t[r64[i]] = {RegClass::gpr, i, 8};
            t[r32[i]] = {RegClass::gpr, i, 4};
            t[r16[i]] = {RegClass::gpr, i, 2};
            t[r8[i]] = {RegClass::gpr, i, 1};
        }
        // The high bytes count as byte parts of registers 0 to 3: a secret written to %ah makes
        // the whole of %rax secret.
        t["ah"] = {RegClass::gpr, 0, 1};
        t["ch"] = {RegClass::gpr, 1, 1};
        t["dh"] = {RegClass::gpr, 2, 1};
        t["bh"] = {RegClass::gpr, 3, 1};
        for (int i = 8; i < 16; ++i) {
            const std::string n = "r" + std::to_string(i);
            t[n] = {RegClass::gpr, i, 8};
            t[n + "d"] = {RegClass::gpr, i, 4};
            t[n + "w"] = {RegClass::gpr, i, 2};
            t[n + "b"] = {RegClass::gpr, i, 1};
        }
        // The three widths of a vector register share one index and so one taint bit: a secret in
        // %zmm5 is still seen when %xmm5 is read.
        for (int i = 0; i < 32; ++i) {
            t["xmm" + std::to_string(i)] = {RegClass::vec, i, 16};
            t["ymm" + std::to_string(i)] = {RegClass::vec, i, 32};
            t["zmm" + std::to_string(i)] = {RegClass::vec, i, 64};
        }
        for (int i = 0; i < 8; ++i) t["k" + std::to_string(i)] = {RegClass::mask, i, 8};
        t["rip"] = {RegClass::rip, 0, 8};
        return t;
    }();
    const auto it = table.find(name);
    return it == table.end() ? Reg{} : it->second;
}

constexpr int RAX = 0, RCX = 1, RDX = 2, RSP = 4, RBP = 5, RSI = 6, RDI = 7;
// The integer arguments in the order of the System V calling convention; a typed argument number n
// means kArgs[n], so 2 is %rdx.
constexpr int kArgs[] = {RDI, RSI, RDX, RCX, 8, 9};
// The registers a call may change under the same convention. %rbx, %rbp, %rsp and %r12 to %r15 are
// absent because a callee must restore them.
constexpr int kCallerSaved[] = {RAX, RCX, RDX, RSI, RDI, 8, 9, 10, 11};

// One operand as text, without its effect on the state. The kind says which fields mean something.
// An immediate's number is not kept, so code that needs it reads the instruction's text again with
// number().
struct Operand {
    enum Kind { reg, imm, mem, target } kind = imm;
    Reg r;                           // reg
    std::optional<Reg> base, index;  // mem
    int64_t disp = 0;
    Reg mask;  // {%kN} merge or zero masking of a destination
    bool zeroing = false;
    bool broadcast = false;
};

// A number as objdump prints it ("0x40", "-0x28", "0xffffffffffffffe0").
int64_t number(const std::string &s) {
    // Skips blanks and the "$" of an immediate; text with nothing else in it counts as 0.
    const size_t start = s.find_first_not_of(" $");
    if (start == std::string::npos) return 0;
    const bool negative = s[start] == '-';
    // Read as unsigned because a 64-bit constant may have its top bit set: 0xffffffffffffffe0 does
    // not fit a signed parse, but the cast below turns it into -32. "-0x28" is read as 0x28 and
    // negated to -40.
    const uint64_t v = std::stoull(s.substr(start + (negative ? 1 : 0)), nullptr, 0);
    return negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
}

// Splits at commas outside brackets, so "0x8(%rax,%rbx,4),%ecx" gives "0x8(%rax,%rbx,4)" and
// "%ecx". An empty piece before a comma is kept, which parse_operand needs to tell a missing base
// from a missing index.
std::vector<std::string> split_operands(const std::string &s) {
    std::vector<std::string> out;
    int depth = 0;
    std::string cur;
    for (char c : s) {
        if (c == '(' || c == '{') ++depth;
        if (c == ')' || c == '}') --depth;
        if (c == ',' && depth == 0) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// Decorations go first, then the "*" of an indirect target, so that the first character left
// decides the kind. "-0x8(%rbp,%rax,4)" becomes mem with disp -8, base %rbp and index %rax. The
// scale is dropped, since only the index's secrecy counts.
Operand parse_operand(std::string s) {
    Operand o;
    // Decorations: {%k1}, {z}, {1to8}, {sae} ...
    for (auto open = s.find('{'); open != std::string::npos; open = s.find('{')) {
        const auto close = s.find('}', open);
        const std::string deco = s.substr(open + 1, close - open - 1);
        if (deco.size() > 1 && deco[0] == '%') o.mask = reg_named(deco.substr(1));
        if (deco == "z") o.zeroing = true;
        if (deco.find("to") != std::string::npos) o.broadcast = true;
        s.erase(open, close - open + 1);
    }
    if (!s.empty() && s[0] == '*') s.erase(0, 1);
    if (s.empty()) return o;
    if (s[0] == '$') return o;
    // The ":" test keeps a segment-relative address such as %fs:0x28 from being taken for a
    // register.
    if (s[0] == '%' && s.find('(') == std::string::npos && s.find(':') == std::string::npos) {
        o.kind = Operand::reg;
        o.r = reg_named(s.substr(1));
        return o;
    }
    const auto paren = s.find('(');
    if (paren == std::string::npos) {
        o.kind = Operand::target;  // a jump or call target, or an absolute address
        return o;
    }
    o.kind = Operand::mem;
    std::string disp = s.substr(0, paren);
    // A segment prefix before the displacement is cut off, since number() could not read it.
    if (const auto colon = disp.find(':'); colon != std::string::npos) disp = disp.substr(colon + 1);
    if (!disp.empty()) o.disp = number(disp);
    const std::string inside = s.substr(paren + 1, s.find(')') - paren - 1);
    const auto parts = split_operands(inside);
    // With no base, as in "(,%rax,8)", the first part is empty and base stays unset; the index is
    // still the second part.
    if (!parts.empty() && parts[0].size() > 1) o.base = reg_named(parts[0].substr(1));
    if (parts.size() > 1 && parts[1].size() > 1) o.index = reg_named(parts[1].substr(1));
    return o;
}

// ---------------------------------------------------------------------------
// The abstract state.

// table: a pointer to a structure of a layout (Types), offset bytes in.
// indexed: the pointer went through an index; offset is where the array it
// points into starts.
enum class Kind { plain, stack, constant, table };
// What is known of one register or spilled word. The default is a public number and Value{true} is
// secret data with nothing known of where it points. The code fills it by position, so the order
// of the members matters. frame tells stack frames apart, offset counts bytes within the frame or
// layout, and layout is an index into Context::layouts or -1.
struct Value {
    bool secret = false;
    Kind kind = Kind::plain;
    int64_t frame = 0, offset = 0;
    bool offset_known = false;
    int layout = -1;
    bool indexed = false;
    bool operator==(const Value &) const = default;
};

// The layouts of the check in progress (join needs the arrays' sizes).
const std::vector<Layout> *g_layouts = nullptr;
// Set while joining into an instruction visited many times.
bool g_widen = false;

using Slot = std::pair<int64_t, int64_t>;  // frame, byte offset
// All that is known just before an instruction runs, joined over the paths that lead to it. While
// reached is false no path has arrived and the rest means nothing. A vector or mask register has a
// single bit for its whole width.
struct State {
    bool reached = false;
    std::array<Value, 16> gpr{};
    std::array<bool, 32> vec{};
    std::array<bool, 8> mask{};
    bool flags = false;
    std::map<Slot, bool> stack;    // a byte the routine stored: secret?; absent: unknown
    std::map<Slot, int> objects;   // structures of a layout in the frame, by their first byte
    std::map<Slot, Value> spills;  // pointers the routine stored at a fixed offset, by their first byte
    bool operator==(const State &) const = default;
};

// The value that holds on both of two paths. Secrecy is the "or" of the two. The pointer part
// survives only if both point into the same frame or layout; otherwise the result is a plain
// number, and loads through it count as data.
Value join(const Value &a, const Value &b) {
    if (a == b) return a;
    Value v;
    v.secret = a.secret || b.secret;
    if (a.kind == b.kind && a.frame == b.frame && a.layout == b.layout) {
        v.kind = a.kind;
        v.frame = a.frame;
        v.layout = a.layout;
        v.indexed = a.indexed || b.indexed;
        // The offset is a's even when it ends up unknown. Joining the same values again then gives
        // a back unchanged, which the comparison in join_into needs in order to come to rest.
        v.offset = a.offset;
        v.offset_known = a.offset_known && b.offset_known && a.offset == b.offset;
        // A pointer stepping through an array stays at the same place of
        // its element.
        if (a.offset_known && b.offset_known && a.layout >= 0 && g_layouts) {
            const Layout &l = (*g_layouts)[a.layout];
            if (l.array && l.size > 0 && (a.offset - b.offset) % l.size == 0) {
                // With 64-byte elements, offsets 72 and 8 differ by a whole element, so both
                // become 8. Adding the size before the second remainder brings negative offsets
                // into range: -56 becomes 8 as well.
                v.offset = ((a.offset % l.size) + l.size) % l.size;
                v.offset_known = true;
            }
        }
        // Else it steps through an array that starts at the lower of the
        // two (at an instruction reached again and again, the start is let
        // go: the analysis must settle).
        if (!v.offset_known && a.offset_known && b.offset_known && !g_widen &&
            (a.kind == Kind::stack || a.kind == Kind::table)) {
            // Offsets 16 and 24 give 16 with indexed set, so a later load is judged by the field
            // in which the array starts. Without g_widen a loop could go on lowering this start.
            v.offset = std::min(a.offset, b.offset);
            v.offset_known = true;
            v.indexed = true;
        }
    }
    return v;
}

// Joins b into a; true when a changed.
bool join_into(State &a, const State &b) {
    // A state nothing has reached adds nothing; joining it would wrongly wipe what a knows of its
    // stack.
    if (!b.reached) return false;
    if (!a.reached) {
        a = b;
        return true;
    }
    // Kept to answer whether anything changed. run() queues an instruction again only on a true
    // result, so a change missed here would leave later code analysed with too little taint.
    State old = a;
    for (int i = 0; i < 16; ++i) a.gpr[i] = join(a.gpr[i], b.gpr[i]);
    for (int i = 0; i < 32; ++i) a.vec[i] = a.vec[i] || b.vec[i];
    for (int i = 0; i < 8; ++i) a.mask[i] = a.mask[i] || b.mask[i];
    a.flags = a.flags || b.flags;
    // Structures are collected from both sides, and where both have one at the same place a's
    // layout stays.
    a.objects.insert(b.objects.begin(), b.objects.end());
    // A spill counts only if both paths stored one at that place, since on the other path the slot
    // may hold something else.
    for (auto it = a.spills.begin(); it != a.spills.end();) {
        const auto other = b.spills.find(it->first);
        if (other == b.spills.end()) {
            it = a.spills.erase(it);
        } else {
            it->second = join(it->second, other->second);
            ++it;
        }
    }
    // A byte missing from the map is unknown and reads as secret, so a byte stored on one path
    // only has to be dropped. Keeping it would let a public store on one branch vouch for the
    // other.
    for (auto it = a.stack.begin(); it != a.stack.end();) {
        const auto other = b.stack.find(it->first);
        if (other == b.stack.end()) {
            it = a.stack.erase(it);
        } else {
            it->second = it->second || other->second;
            ++it;
        }
    }
    return !(old == a);
}

// The start of a routine about which nothing is assumed: general-purpose registers hold public
// numbers (pointers and lengths), vector and mask registers hold data, and the stack is unknown.
// What is loaded through an argument is still secret, because load() has no layout for a plain
// pointer. Offset 0 is %rsp on entry, so pushes and locals lie at negative offsets.
State entry_state() {
    State s;
    s.reached = true;
    s.gpr[RSP] = Value{false, Kind::stack, 0, 0, true};
    s.vec.fill(true);
    s.mask.fill(true);
    return s;
}

// ---------------------------------------------------------------------------
// One routine.

struct Context {
    // Only a reference, so the caller's vector must outlive the check. A position in it identifies
    // a routine in the vectors below as well.
    const std::vector<Routine> &routines;
    // Grows by joins only, from the starting points set in check() and from the calls found during
    // the analysis.
    std::vector<State> entry;        // per routine
    std::vector<bool> exit_secret;   // %rax at its returns
    std::vector<bool> exit_rdx;      // %rdx at its returns (the second word of a pair returned)
    std::vector<uint32_t> clobbers;  // general-purpose registers it may write, callees included
    std::vector<bool> vector_clobbers;
    std::vector<Finding> findings;
    std::set<std::string> reported;  // routine@address: why
    std::vector<Layout> layouts;
    std::vector<std::vector<std::pair<int, int>>> typed;  // per routine: argument, layout
    std::vector<int> result;                              // per routine: the layout its result points at
    std::optional<size_t> resolve(size_t from, const std::string &name, uint64_t target = 0) const;

    // The first layout of that name, or -1, which field() and the typed arguments take as "no
    // layout".
    int layout_index(const std::string &name) const {
        for (size_t k = 0; k < layouts.size(); ++k)
            if (layouts[k].name == name) return static_cast<int>(k);
        return -1;
    }

    // Joins a state into routine i's entry, with its typed arguments.
    bool enter(size_t i, const State &in) {
        // Works on a copy so that the typed arguments do not leak back into the caller's state.
        State s = in;
        for (const auto &[argument, layout] : typed[i]) {
            Value &v = s.gpr[kArgs[argument]];
            // The type replaces whatever pointer the caller passed, but a secret pointer stays
            // secret, so using it as an address is still reported.
            v = Value{v.secret, Kind::table, 0, 0, true, layout, false};
        }
        return join_into(entry[i], s);
    }

    // What a load of size bytes at offset at of a structure of layout L
    // gives: a public word, a pointer of a layout, or data.
    Value field(int L, int64_t at, bool indexed, int size) const {
        if (L < 0) return Value{true};
        const Layout &l = layouts[L];
        // Brings the offset back into one element, also when it is negative: in an array of
        // 64-byte elements, -8 is looked up at 56.
        if (l.array && l.size > 0) at = ((at % l.size) + l.size) % l.size;
        for (const Field &f : l.fields) {
            // A direct load must lie wholly in the field: in a field from 8 to 16, eight bytes at
            // 8 fit, but eight bytes at 12 end at 20 and count as data. After an index, at is only
            // where the array starts, so just that start is tested.
            const bool inside = indexed ? at >= f.from && at < f.to : at >= f.from && at + size <= f.to;
            if (!inside) continue;
            const int target = f.points_to.empty() ? -1 : layout_index(f.points_to);
            if (target < 0) return Value{};
            // A pointer field leads to the start of its target layout, so chains of structures can
            // be followed load by load.
            return Value{false, Kind::table, 0, 0, true, target, false};
        }
        return Value{true};
    }
};

// In a linked file local routines may share a name (one per unit): the
// address decides.
std::optional<size_t> Context::resolve(size_t from, const std::string &name, uint64_t target) const {
    std::optional<size_t> any;
    for (size_t i = 0; i < routines.size(); ++i) {
        if (routines[i].name != name) continue;
        if (target != 0 && routines[i].object == routines[from].object && routines[i].address == target)
            return i;
        if (routines[i].object == routines[from].object) return i;
        // A routine of that name in another object is the fallback, used when the asking routine's
        // own object has none.
        if (!any) any = i;
    }
    return any;
}

// What the C library tells about the environment, asked with public
// arguments: the code-path override of the dispatch.
bool is_external_query(const std::string &name) { return name == "secure_getenv"; }

// Matches the whole name, with or without "@plt", so a longer name that merely contains memcpy
// counts as an outside call.
bool is_external_copy(const std::string &name) {
    static const std::regex copy(R"(^(memcpy|memset|memmove)(@plt)?$)");
    return std::regex_match(name, copy);
}

// Runs one routine from its joined entry state. s and insn are the working state and the
// instruction being applied: run() sets both before each step(), and the helpers below read and
// change them. What concerns other routines goes through ctx.
struct Analysis {
    Context &ctx;
    size_t id;
    const Routine &r;
    State s;
    const Instruction *insn = nullptr;
    bool exit_secret = false, exit_rdx = false;

    // A routine may return at several places and its result is secret if it is so at any of them,
    // hence the "or" with what was found before.
    void returns() {
        exit_secret = exit_secret || s.gpr[RAX].secret;
        exit_rdx = exit_rdx || s.gpr[RDX].secret;
    }
    bool anywhere = false;  // the current instruction jumps through a table

    void fault(const std::string &why) {
        // An instruction is visited many times before the states settle, so the key of place and
        // reason lets each finding through once a round. A second reason at the same address is
        // still reported. The analysis goes on after a fault.
        const std::string key = r.object + ":" + r.name + "@" + std::to_string(insn->address) + why;
        if (!ctx.reported.insert(key).second) return;
        ctx.findings.push_back({r.name, r.object, insn->text, why});
    }

    Value gpr_value(const Reg &g) const {
        Value v = s.gpr[g.index];
        // A part of a register is no longer a usable pointer: the secrecy stays, while kind,
        // offset and layout are dropped.
        if (g.size < 8) v = Value{v.secret};
        return v;
    }

    // Checks a memory operand's address; returns the value it loads.
    Value load(const Operand &o, int size) {
        // Without a base the value stays a plain public number, so a load from such an address
        // ends at the last return and counts as data.
        Value base;
        bool from_rip = false;
        if (o.base) {
            if (o.base->cls == RegClass::rip)
                from_rip = true;
            else if (o.base->cls == RegClass::gpr)
                base = s.gpr[o.base->index];
            else
                fault("address from a vector or mask register");
        }
        if (base.secret) fault("address computed from data");
        if (o.index) {
            if (o.index->cls == RegClass::vec)
                fault("vector-indexed address (gather or scatter)");
            else if (o.index->cls == RegClass::gpr && s.gpr[o.index->index].secret)
                fault("address computed from data");
        }
        // Constant tables hold public words and pointers to more constants.
        if (from_rip || base.kind == Kind::constant)
            return size == 8 ? Value{false, Kind::constant} : Value{};
        // An index counts whether it is in this operand or was added earlier by lea or add.
        const bool indexed = o.index.has_value() || base.indexed;
        if (base.kind == Kind::table)
            return base.offset_known ? ctx.field(base.layout, base.offset + o.disp, indexed, size)
                                     : Value{true};
        if (base.kind == Kind::stack && base.offset_known) {
            // A structure of a layout in the frame.
            const int64_t at = base.offset + o.disp;
            // Finds the last structure that starts at or before the address: with one of 64 bytes
            // at -128, address -100 lies inside and is looked up at 28. The frame is compared
            // again below because the entry before may belong to another frame.
            auto it = s.objects.upper_bound({base.frame, at});
            if (it != s.objects.begin()) {
                --it;
                const Layout &l = ctx.layouts[it->second];
                if (it->first.first == base.frame && at < it->first.second + l.size)
                    return ctx.field(it->second, at - it->first.second, indexed, size);
            }
        }
        if (base.kind == Kind::stack && base.offset_known && !indexed) {
            for (int i = 0; i < size; ++i) {
                const auto it = s.stack.find({base.frame, base.offset + o.disp + i});
                // One unknown or secret byte makes the whole load secret. A public result needs
                // every byte to have been stored as public on all paths to here.
                if (it == s.stack.end() || it->second) return Value{true};
            }
            if (size == 8)
                if (const auto it = s.spills.find({base.frame, base.offset + o.disp}); it != s.spills.end())
                    return it->second;
            return Value{};
        }
        // Memory reached through any other pointer is data: this is the rule that makes the inputs
        // secret without naming them.
        return Value{true};
    }

    void store(const Operand &o, int size, bool secret, const Value *spilled = nullptr) {
        // Size 0 because only the checks on the address matter here; the returned value is
        // ignored.
        load(o, 0);  // the address check
        if (!o.base || o.base->cls != RegClass::gpr) return;
        const Value base = s.gpr[o.base->index];
        // Stores outside the frame are not tracked. What later loads from there give depends on
        // the layout of the pointer alone, not on what was written.
        if (base.kind != Kind::stack) return;
        if (base.offset_known && !o.index && !base.indexed) {
            const int64_t at = base.offset + o.disp;
            // Any spill that overlaps the bytes written is gone. A spill is eight bytes long, so
            // one that starts up to seven bytes earlier is hit too: a 4-byte store at -16 removes
            // those starting from -23 to -13.
            for (auto it = s.spills.lower_bound({base.frame, at - 7});
                 it != s.spills.end() && it->first.first == base.frame && it->first.second < at + size;)
                it = s.spills.erase(it);
            // Only whole, public pointers are worth remembering; for all else the taint of the
            // bytes says enough.
            if (spilled && size == 8 && spilled->kind != Kind::plain && !spilled->secret)
                s.spills[{base.frame, at}] = *spilled;
        }
        // Whole vectors of 32 bytes and more are buffers: data.  An indexed
        // store stays inside the buffer it indexes, whose bytes are data.
        if (base.offset_known && !o.index && !base.indexed)
            for (int i = 0; i < size; ++i)
                s.stack[{base.frame, base.offset + o.disp + i}] = secret || size >= 32;
    }

    // The value of a source operand. A memory operand goes through load(), so reading it also
    // checks its address, and several places in step() call this for that check alone. Immediates
    // are public.
    Value read(const Operand &o, int size) {
        switch (o.kind) {
        case Operand::reg:
            if (o.r.cls == RegClass::gpr) return gpr_value(o.r);
            if (o.r.cls == RegClass::vec) return Value{s.vec[o.r.index]};
            if (o.r.cls == RegClass::mask) return Value{s.mask[o.r.index]};
            return Value{};
        case Operand::mem: return load(o, size);
        default: return Value{};
        }
    }

    void write(const Operand &o, Value v, int size) {
        if (o.kind == Operand::mem) {
            // The value goes along besides its taint so that store() can remember a pointer as a
            // spill.
            store(o, size, v.secret, &v);
            return;
        }
        if (o.kind != Operand::reg) return;
        if (o.r.cls == RegClass::gpr) {
            if (o.r.size < 8) {
                // A 32-bit write clears the upper half; 8 and 16 bits merge,
                // but for a flag set into a byte (setcc), whose register the
                // compiler then reads as that byte.
                const bool merge =
                    o.r.size < 4 && s.gpr[o.r.index].secret && !insn->mnemonic.starts_with("set");
                v = Value{v.secret || merge};
            }
            s.gpr[o.r.index] = v;
        } else if (o.r.cls == RegClass::vec) {
            s.vec[o.r.index] = v.secret;
        } else if (o.r.cls == RegClass::mask) {
            s.mask[o.r.index] = v.secret;
        }
    }

    void move_rsp(int64_t by) {
        Value &sp = s.gpr[RSP];
        // Once the offset of %rsp is lost it stays lost, and pops from then on give secret values.
        if (sp.kind == Kind::stack && sp.offset_known) sp.offset += by;
    }

    void push(const Value &v) {
        // %rsp moves before the store, since the pushed value lies at the new top: from offset 0
        // it covers bytes -8 to -1.
        move_rsp(-8);
        const Value &sp = s.gpr[RSP];
        if (sp.kind == Kind::stack && sp.offset_known)
            for (int i = 0; i < 8; ++i) s.stack[{sp.frame, sp.offset + i}] = v.secret;
    }

    // The value is public only if all eight bytes at the top are known and public. Taint is all
    // that comes back: a pointer that was pushed returns as a plain number.
    Value pop() {
        const Value sp = s.gpr[RSP];
        Value v{true};
        if (sp.kind == Kind::stack && sp.offset_known) {
            v.secret = false;
            for (int i = 0; i < 8; ++i) {
                const auto it = s.stack.find({sp.frame, sp.offset + i});
                if (it == s.stack.end() || it->second) v.secret = true;
            }
        }
        move_rsp(8);
        return v;
    }

    // A call's effect on the caller: arguments to the callee, results back.
    void call(const std::optional<size_t> &callee, const std::string &external) {
        if (callee) {
            State in = entry_state();
            // Only pointers to a layout keep their meaning in the callee. A pointer into this
            // frame becomes a plain public number, because the callee counts offsets from its own
            // %rsp.
            for (int a : kArgs) in.gpr[a] = s.gpr[a].kind == Kind::table ? s.gpr[a] : Value{s.gpr[a].secret};
            // A structure of this frame passed where the callee takes a layout.
            for (const auto &[argument, layout] : ctx.typed[*callee]) {
                const Value &v = s.gpr[kArgs[argument]];
                if (v.kind == Kind::stack && v.offset_known && !v.indexed)
                    s.objects[{v.frame, v.offset}] = layout;
            }
            // Joined with what other calls pass: one entry state serves all callers, so a secret
            // argument at one call makes it secret for the routine as a whole. check() goes round
            // again when this changes an entry.
            ctx.enter(*callee, in);
        } else if (external.empty()) {
            fault("calls a place the disassembly does not name");
        } else if (external != "*") {  // "*": through a register, checked at the call
            if (is_external_query(external)) {
                if (s.gpr[RDI].secret) fault(external + " with an argument computed from data");
            } else if (!is_external_copy(external)) {
                fault("calls " + external + ", outside the checked code");
            } else {
                // The second argument of memset is the fill byte, which may be secret; for memcpy
                // and memmove it is the source address, which may not.
                const bool is_set = external.rfind("memset", 0) == 0;
                if (s.gpr[RDI].secret || s.gpr[RDX].secret || (!is_set && s.gpr[RSI].secret))
                    fault(external + " with a length or pointer computed from data");
            }
        }
        // What the callee may write is lost (the compiler keeps values in
        // the registers a local callee leaves alone); its result comes back.
        uint32_t written = 0;
        for (int g : kCallerSaved) written |= 1u << g;
        // For a routine in the listing the set worked out in check() takes the place of the
        // convention's, so a pointer in a register the callee never writes lives on.
        if (callee) written = ctx.clobbers[*callee];
        // Only caller-saved registers are dropped, even if the callee writes others, because it
        // has to restore those before it returns. A dropped register counts as secret until it is
        // written again.
        for (int g : kCallerSaved)
            if (written & (1u << g)) s.gpr[g] = Value{true};
        // exit_secret may still be false for a callee not yet analysed. That is only provisional,
        // as check() repeats until results and entries stop changing.
        if (written & (1u << RAX)) s.gpr[RAX] = Value{callee ? ctx.exit_secret[*callee] : false};
        if (callee && (written & (1u << RDX))) s.gpr[RDX] = Value{ctx.exit_rdx[*callee]};
        if (!callee && is_external_query(external)) s.gpr[RAX] = Value{false, Kind::constant};
        // A result with a declared layout points at its start, unless it was computed from data.
        if (callee && ctx.result[*callee] >= 0 && !s.gpr[RAX].secret)
            s.gpr[RAX] = Value{false, Kind::table, 0, 0, true, ctx.result[*callee], false};
        if (!callee || ctx.vector_clobbers[*callee]) {
            s.vec.fill(true);
            s.mask.fill(true);
        }
        // Flags do not survive a call, so a conditional branch must be preceded by a new
        // comparison or it is reported.
        s.flags = true;
    }

    // How many bytes an instruction moves: the widest register operand, corrected where the
    // mnemonic says otherwise. movzbl (%rdi),%eax has a 4-byte register but loads 1 byte, and
    // vmovd moves 4 of the 16 bytes of %xmm. With no register operand, as in movl $0x0,(%rsp), the
    // last letter decides. Base and index registers do not count.
    static int width_of(const std::vector<Operand> &ops, const std::string &m) {
        int w = 0;
        for (const Operand &o : ops)
            if (o.kind == Operand::reg && o.r.cls != RegClass::rip) w = std::max(w, o.r.size);
        if (m.starts_with("movzb") || m.starts_with("movsb")) return 1;
        if (m.starts_with("movzw") || m.starts_with("movsw")) return 2;
        if (m == "movslq" || m == "vmovd" || m == "movd") return 4;
        if (m == "vmovq" || m == "movq" || std::regex_match(m, std::regex("^v?mov[hl]p[sd]$"))) return 8;
        if (w == 0) {
            switch (m.back()) {
            case 'b': return 1;
            case 'w': return 2;
            case 'l': return 4;
            default: return 8;
            }
        }
        return w;
    }

    // Applies the current instruction; returns false when it ends the path.
    bool step(std::optional<uint64_t> &jump_to) {
        const Instruction &i = *insn;
        std::string m = i.mnemonic;
        std::vector<Operand> ops;
        for (const std::string &t : split_operands(i.operands)) ops.push_back(parse_operand(t));
        if (m.starts_with("nop") || m == "endbr64" || (m == "xchg" && i.operands == "%ax,%ax")) return true;
        // A forbidden instruction is reported and then still carried out on the state, so the code
        // after it is analysed as usual.
        if (!allowed(m)) fault(forbidden_class(m));
        const int size = width_of(ops, m);

        // Control flow.
        if (m == "ud2") return false;  // a trap: the path ends
        if (m.starts_with("rep stos") || m.starts_with("rep movs")) {
            // Time by the count and the pointers, which must be public.
            if (s.gpr[RCX].secret || s.gpr[RDI].secret || (m.starts_with("rep movs") && s.gpr[RSI].secret))
                fault("string instruction with a count or pointer computed from data");
            // The count has run down to zero. The pointers have moved by an amount not worked out
            // here, so only their secrecy is kept.
            s.gpr[RCX] = Value{};
            s.gpr[RDI] = Value{s.gpr[RDI].secret};
            s.gpr[RSI] = Value{s.gpr[RSI].secret};
            return true;
        }
        if (m == "vpmaskmovq" || m == "vpmaskmovd" || m == "vmaskmovpd" || m == "vmaskmovps") {
            // The mask chooses the bytes read or written: it must be public.
            if (ops.size() == 3 && ops[1].kind == Operand::reg && s.vec[ops[1].r.index])
                fault("masked load or store with a mask computed from data");
        }
        if (m.starts_with("lock cmpxchg")) {  // the dispatch's cached choice, at a fixed address
            for (const Operand &o : ops) read(o, size);
            s.gpr[RAX] = Value{};
            s.flags = false;
            return true;
        }
        if (m.starts_with("prefetch")) {
            load(ops.at(0), 0);  // the address check
            return true;
        }
        if (m.starts_with("ret")) {
            returns();
            return false;
        }
        const bool indirect = i.operands.starts_with("*");
        if (m.starts_with("call") || m.starts_with("jmp")) {
            const bool is_call = m.starts_with("call");
            if (indirect) {
                // For a target in memory, read() checks its address too, and the word loaded must
                // be public.
                if (read(ops.at(0), 8).secret) fault("call or jump through a register computed from data");
                if (is_call) {
                    call(std::nullopt, "*");
                    return true;
                }
                // A jump table's targets come from a table of the code
                // (an address built from %rip); any other jump through a
                // register leaves the routine: a call through a pointer
                // that ends it.
                if (ops.at(0).kind == Operand::reg && s.gpr[ops[0].r.index].kind != Kind::constant) {
                    call(std::nullopt, "*");
                    returns();
                    return false;
                }
                // The target is not worked out; run() sends the state to every place that could be
                // one.
                anywhere = true;  // any block of the routine may follow
                return false;
            }
            uint64_t target = 0;
            try {
                target = std::stoull(i.operands, nullptr, 16);
            } catch (...) {
            }
            // objdump names a jump within the routine after the routine itself, as <name+0x12>, so
            // its own name counts as inside. A call to itself is still treated as a call.
            const bool inside = i.reference.empty() || i.reference == r.name;
            if (!is_call && inside) {
                jump_to = target;
                return false;
            }
            if (!is_call && i.reference == r.name + ".cold") {
                // The cold part shares the frame and the registers, so it gets the whole state
                // rather than the arguments alone that call() would pass.
                if (const auto part = ctx.resolve(id, i.reference, i.target)) ctx.enter(*part, s);
                return false;
            }
            if (!is_call && r.name.ends_with(".cold") && i.reference + ".cold" == r.name) return false;
            const auto callee = ctx.resolve(id, i.reference, i.target);
            // The name goes along only when no routine was found for it, and call() then decides
            // whether it is an external it accepts.
            call(callee, callee ? "" : i.reference);
            if (is_call) return true;
            returns();  // a tail call
            return false;
        }
        if (m[0] == 'j') {
            // Both sides are followed whatever the flags are. The flags are secret if the last
            // instruction that set them read anything secret.
            if (s.flags) fault("conditional branch on data");
            // A routine's cold part (name.cold) goes on with its whole state;
            // where it jumps back is not followed.
            if (!i.reference.empty() && i.reference != r.name) {
                if (const auto part = ctx.resolve(id, i.reference, i.target);
                    part && i.reference == r.name + ".cold")
                    ctx.enter(*part, s);
                return true;
            }
            jump_to = std::stoull(i.operands, nullptr, 16);
            return true;
        }

        // The stack pointer.
        if (m.starts_with("push")) {
            // The operand is read before %rsp moves, as the processor does for a push of %rsp or
            // of a word at the top of the stack.
            push(read(ops.at(0), 8));
            return true;
        }
        if (m.starts_with("pop")) {
            write(ops.at(0), pop(), 8);
            return true;
        }
        if (m.starts_with("leave")) {
            // %rsp takes over all that is known of %rbp, so its offset comes back if %rbp was
            // copied from it in the prologue; the pop then reads the saved %rbp from there.
            s.gpr[RSP] = s.gpr[RBP];
            s.gpr[RBP] = pop();
            return true;
        }
        const Operand *dst = ops.empty() ? nullptr : &ops.back();
        const bool dst_rsp =
            dst && dst->kind == Operand::reg && dst->r.cls == RegClass::gpr && dst->r.index == RSP;
        if (dst_rsp && ops.size() == 2 && ops[0].kind == Operand::imm) {
            const auto dollar = i.operands.find('$');
            const int64_t imm = number(i.operands.substr(dollar + 1));
            if (m.starts_with("sub")) {
                move_rsp(-imm);
                return true;
            }
            if (m.starts_with("add")) {
                move_rsp(imm);
                return true;
            }
            if (m.starts_with("and")) {  // aligned: a new frame
                // How far the alignment moves %rsp depends on its run-time value, so offsets start
                // again at 0 in a frame of their own. The address plus one serves as its number
                // and so differs from 0, the frame on entry.
                s.gpr[RSP] = Value{false, Kind::stack, static_cast<int64_t>(insn->address) + 1, 0, true};
                return true;
            }
        }

        // Addresses without a load.
        if (m.starts_with("lea")) {
            // lea reads no memory, so a secret base or index is no fault here. The result carries
            // the secrecy and is reported only if it is later used as an address.
            const Operand &a = ops.at(0);
            Value v;
            if (a.base && a.base->cls == RegClass::rip) {
                v.kind = Kind::constant;
            } else if (a.base && a.base->cls == RegClass::gpr) {
                v = s.gpr[a.base->index];
                // With %rbp at offset -16, lea -0x20(%rbp) gives offset -48 in the same frame.
                if (v.offset_known) v.offset += a.disp;
            }
            if (a.index && a.index->cls == RegClass::gpr) {
                v.secret = v.secret || s.gpr[a.index->index].secret;
                // The pointer stays usable and its offset now means the start of the array it
                // steps through; for a plain number there is no such array.
                if (v.kind == Kind::table || v.kind == Kind::stack)
                    v.indexed = true;
                else
                    v.offset_known = false;
            }
            if (!a.base && v.kind != Kind::plain) v = Value{v.secret};
            write(*dst, v, 8);
            return true;
        }

        // Implicit operands.
        if (m == "cpuid" || m == "xgetbv") {  // what the processor has: public
            for (int g : {RAX, RCX, RDX, 3}) s.gpr[g] = Value{};
            return true;
        }
        if (m == "cltq" || m == "cwtl" || m == "cbtw") {
            s.gpr[RAX] = Value{s.gpr[RAX].secret};
            return true;
        }
        if (m == "cqto" || m == "cltd") {
            // %rdx becomes copies of the sign bit of %rax, so it is as secret as %rax.
            s.gpr[RDX] = Value{s.gpr[RAX].secret};
            return true;
        }
        if (ops.size() == 1 && (m.starts_with("mul") || m.starts_with("imul") || m.starts_with("div") ||
                                m.starts_with("idiv"))) {
            // The one-operand forms use %rax implicitly, and a division also takes %rdx as the
            // upper half of the dividend. Multiplying secrets is accepted; dividing them is the
            // fault below.
            const bool in = read(ops[0], size).secret || s.gpr[RAX].secret ||
                            (m.find("div") != std::string::npos && s.gpr[RDX].secret);
            if (in && m.find("div") != std::string::npos) fault("division of data: variable latency");
            s.gpr[RAX] = s.gpr[RDX] = Value{in};
            s.flags = in;
            return true;
        }

        // Everything else: the destination is the last operand.
        static const std::regex zeroing(R"(^v?(p?xor[a-z]*|xorp[sd]|p?sub[a-z]*|kxor[bwdq])$)");
        // These write nothing but the flags, so they must be caught before the last operand is
        // taken for a destination.
        static const std::regex comparing(R"(^(cmp|test|bt)[bwlq]?$)");
        static const std::regex vector_test(R"(^(v?(ptest|testp[sd])|kortest[bwdq]|ktest[bwdq])$)");
        // The destination is simply replaced by the source. These are the instructions through
        // which a whole Value, pointer included, passes from one place to another.
        static const std::regex moving(
            R"(^(mov[bwlq]?|movabs[bwlq]?|movz.*|movs[bwl][wlq]|movsx.*|movslq|v?movdq.*|v?movap.|v?movup.|v?movq|v?movd|v?p?broadcast.*|kmov.)$)");
        // The "v" forms have a separate destination and do not read it, except for these, where it
        // is also an input.
        static const std::regex dest_read_v(R"(^v(pternlog.|perm[it]2.*|fmadd.*)$)");
        static const std::regex dest_written_only(
            R"(^(andn|bzhi|rorx|sarx|shlx|shrx|blsr|blsi|blsmsk|tzcnt|lzcnt|popcnt|k.*)$)");
        static const std::regex no_flags(R"(^(cmov.*|set.*|xchg.*|bswap.*|not[bwlq]?)$)");
        // Both operands are written, which the general rule cannot express. Each may hold the
        // other's old value, so both get the joined secrecy.
        if (m.starts_with("xchg")) {
            const Value a = read(ops.at(0), size), b = read(ops.at(1), size);
            const Value both{a.secret || b.secret};
            write(ops[0], both, size);
            write(ops[1], both, size);
            return true;
        }
        const bool zero_idiom = ops.size() >= 2 && std::regex_match(m, zeroing) &&
                                ops[ops.size() - 2].kind == Operand::reg && ops[0].kind == Operand::reg &&
                                ops[0].r.cls == ops[ops.size() - 2].r.cls &&
                                ops[0].r.index == ops[ops.size() - 2].r.index;
        const bool compare = std::regex_match(m, comparing);
        const bool flags_from_vector = std::regex_match(m, vector_test);
        if (compare || flags_from_vector) {
            bool t = false;
            // Every operand is read, the last one too, and public operands clear a secret left in
            // the flags by earlier code.
            for (const Operand &o : ops) t = t || read(o, size).secret;
            s.flags = t;
            return true;
        }
        if (m == "vzeroall") {
            // vzeroall clears registers 0 to 15 only; 16 to 31 keep their taint.
            for (int v = 0; v < 16; ++v) s.vec[v] = false;
            return true;
        }
        // vzeroupper leaves the lower lanes, and the single bit per register cannot show the
        // difference, so the state stays as it is.
        if (m == "vzeroupper" || !dst) return true;

        // Sources.
        const bool plain_move = std::regex_match(m, moving);
        // The old destination flows into the result for two-operand forms (add %rax,%rbx) and for
        // merge masking, where unselected lanes keep their old content. The three-operand imul and
        // the instructions in dest_written_only replace it.
        const bool reads_dest = !plain_move && !m.starts_with("set") &&
                                (m[0] != 'v' || std::regex_match(m, dest_read_v) ||
                                 (dst->mask.cls == RegClass::mask && !dst->zeroing)) &&
                                !(m[0] != 'v' && ops.size() == 3 && m.starts_with("imul")) &&
                                !std::regex_match(m, dest_written_only);
        Value v;
        // Zero for one-operand instructions such as neg or inc, whose only input is the
        // destination, read further down.
        const size_t sources = ops.size() - 1;
        for (size_t k = 0; k < sources; ++k) {
            const Value x = read(ops[k], size);
            v.secret = v.secret || x.secret;
            if (k == 0 && plain_move) v = x;
        }
        // Which lanes were taken shows in the result, so a secret mask makes the destination
        // secret even if both inputs are public.
        if (dst->mask.cls == RegClass::mask) v.secret = v.secret || s.mask[dst->mask.index];
        // These turn the flags into data. This is how a secret condition may be used without a
        // branch: the result becomes secret and nothing is reported.
        if (m.starts_with("cmov") || m.starts_with("set") || m == "adc" || m == "sbb" ||
            m.starts_with("adc") || m.starts_with("sbb"))
            v.secret = v.secret || s.flags;
        if (reads_dest && dst->kind != Operand::mem) {
            const Value d = read(*dst, size);
            if (m.starts_with("add") || m.starts_with("sub")) {
                // Pointer arithmetic keeps what the pointer points at, on
                // either side of an addition.
                Value p = d;
                // When the destination is a plain number and the source a pointer, the pointer is
                // the base and the number the index: after add %rdi,%rax with a table in %rdi,
                // %rax points into that table.
                if (m.starts_with("add") && d.kind == Kind::plain && ops[0].kind == Operand::reg &&
                    ops[0].r.cls == RegClass::gpr && ops[0].r.size == 8 &&
                    s.gpr[ops[0].r.index].kind != Kind::plain) {
                    p = s.gpr[ops[0].r.index];
                    if (p.kind != Kind::constant) p.indexed = true;
                }
                p.secret = d.secret || v.secret;
                if (ops[0].kind == Operand::imm && p.offset_known) {
                    // Cuts the number out between "$" and the comma: "$0x40,%rax" gives 64, so a
                    // pointer at offset 16 moves to 80, or to -48 for sub.
                    const int64_t imm = number(i.operands.substr(1, i.operands.find(',') - 1));
                    p.offset += m.starts_with("add") ? imm : -imm;
                } else if (p.kind == Kind::table || p.kind == Kind::stack || p.kind == Kind::constant) {
                    p.indexed = p.kind != Kind::constant;  // an index added: still inside the array
                } else {
                    p.offset_known = false;
                }
                // Arithmetic on part of the register cannot give a whole pointer, so only the
                // secrecy is kept.
                v = dst->r.size == 8 ? p : Value{p.secret};
            } else {
                v = Value{v.secret || d.secret};
            }
        } else if (reads_dest) {
            // An operation on memory reads the old content first, so what is stored is secret if
            // either the source or that content is.
            v.secret = v.secret || read(*dst, size).secret;
        }
        if (zero_idiom) v = Value{};
        // Integer operations set the flags from what they read.
        if (!plain_move && std::regex_match(m, kInteger) && !std::regex_match(m, no_flags))
            s.flags = v.secret;
        write(*dst, v, size);
        return true;
    }

    // Carries the entry state through the routine until no instruction's incoming state changes
    // any more. Each instruction has its own state in in[]; step() turns a copy of it into the
    // outgoing state, which is joined into every possible successor, and a successor whose state
    // grew is queued again.
    void run() {
        const auto &code = r.code;
        std::map<uint64_t, size_t> at;
        for (size_t k = 0; k < code.size(); ++k) at[code[k].address] = k;
        const char *trace_name = std::getenv("VAK_DISASM_TRACE");  // debugging the rule
        const bool trace = trace_name && r.name == trace_name;
        std::vector<State> in(code.size());
        std::vector<unsigned> visits(code.size());
        in[0] = ctx.entry[id];
        // An ordered set, so the lowest waiting instruction comes first. That is roughly program
        // order and lets paths join before the code behind them is visited.
        std::set<size_t> work{0};
        while (!work.empty()) {
            const size_t k = *work.begin();
            work.erase(work.begin());
            // From the 17th visit of this instruction on, joins give up unequal offsets instead of
            // lowering them, so a loop that moves a pointer comes to an end. The flag must be set
            // before step(), which may itself join into other routines' entries.
            g_widen = ++visits[k] > 16;  // join() reads it
            s = in[k];
            insn = &code[k];
            if (trace) {
                std::string t;
                for (int g = 0; g < 16; ++g)
                    if (s.gpr[g].secret) t += " r" + std::to_string(g);
                std::fprintf(stderr, "%s | secret:%s%s\n", code[k].text.c_str(), t.c_str(),
                             s.flags ? " flags" : "");
            }
            std::optional<uint64_t> jump_to;
            anywhere = false;
            const bool falls = step(jump_to);
            // A jump through a table goes to a block that only jumps reach:
            // one after an instruction that does not fall through.
            if (anywhere)
                for (size_t t = 1; t < code.size(); ++t) {
                    const std::string &before = code[t - 1].mnemonic;
                    // Every such block gets the state, whether or not the table really leads
                    // there; this can add taint but does not miss a target of that shape.
                    if ((before.starts_with("jmp") || before.starts_with("ret") || before == "ud2") &&
                        join_into(in[t], s))
                        work.insert(t);
                }
            if (jump_to) {
                const auto t = at.find(*jump_to);
                // The target must be the start of an instruction of this routine, as the code
                // could not be followed anywhere else.
                if (t == at.end()) {
                    fault("jumps outside the routine");
                } else if (join_into(in[t->second], s)) {
                    work.insert(t->second);
                }
            }
            if (falls && k + 1 < code.size() && join_into(in[k + 1], s)) work.insert(k + 1);
        }
        // Reset so that the joins made outside run() are exact again.
        g_widen = false;
    }
};

// The routines an instruction names: call and jump targets (false) and
// addresses taken (true).
std::vector<std::pair<size_t, bool>> named(const Context &ctx, size_t id) {
    std::vector<std::pair<size_t, bool>> out;
    for (const Instruction &i : ctx.routines[id].code) {
        if (i.reference.empty() || i.reference == ctx.routines[id].name) continue;
        // Anything but a call or jmp that names another routine counts as taking its address, a
        // conditional jump included, and check() lets such routines start public.
        const bool called = i.mnemonic.starts_with("call") || i.mnemonic.starts_with("jmp");
        if (const auto j = ctx.resolve(id, i.reference, i.target)) out.emplace_back(*j, !called);
    }
    return out;
}

// The general-purpose registers an instruction may write (calls aside),
// and whether it may write a vector or mask register.
uint32_t written_registers(const Instruction &i, bool &vector) {
    // Works from the text alone, without any state, because check() needs the result before the
    // analysis starts. vector is only ever set here, so one variable can gather the answer over a
    // whole routine.
    uint32_t w = 0;
    const auto ops = split_operands(i.operands);
    const std::string &m = i.mnemonic;
    if (m.starts_with("cmp") || m.starts_with("test") || m.starts_with("bt") || m[0] == 'j' ||
        m.starts_with("ret") || m.starts_with("call") || m.starts_with("push") || m.starts_with("nop"))
        return w;
    if (m.starts_with("div") || m.starts_with("idiv") || m.starts_with("mul") || m == "cqto" || m == "cltd" ||
        (m.starts_with("imul") && ops.size() == 1))
        w |= (1u << RAX) | (1u << RDX);
    if (m == "cltq" || m == "cwtl" || m == "cbtw") w |= 1u << RAX;
    if (m == "cpuid" || m == "xgetbv") w |= (1u << RAX) | (1u << RCX) | (1u << RDX) | (1u << 3);
    // The string instructions advance their pointers and run down the count without naming all of
    // these registers as a last operand.
    if (m.starts_with("rep")) w |= (1u << RCX) | (1u << RDI) | (1u << RSI);
    if (m == "vzeroall" || m == "vzeroupper") vector = true;
    for (size_t k = 0; k < ops.size(); ++k) {
        // Only the last operand is a destination, but xchg writes both.
        if (k + 1 != ops.size() && !m.starts_with("xchg")) continue;
        const Operand o = parse_operand(ops[k]);
        if (o.kind != Operand::reg) continue;
        if (o.r.cls == RegClass::gpr) w |= 1u << o.r.index;
        if (o.r.cls == RegClass::vec || o.r.cls == RegClass::mask) vector = true;
    }
    return w;
}

}  // namespace

std::string Finding::line() const { return routine + ": " + instruction + "  (" + why + ")"; }

// Goes through the listing line by line. A header opens a routine, and the instruction and
// relocation lines after it belong to that one; lines of any other form, and all before the first
// header, are skipped.
std::vector<Routine> parse_objdump(const std::string &text, const std::string &object) {
    std::vector<Routine> routines;
    std::stringstream ss(text);
    static const std::regex header(R"(^([0-9a-f]+) <(.+)>:$)");
    // Takes the symbol's name up to its addend, so "foo-0x4" gives foo.
    static const std::regex reloc(R"(^\s+[0-9a-f]+: R_X86_64_\w+\s+([^+\-\s]+))");
    // For "1040 <f+0x10>" the name is f and the target below becomes 0x1030, the start of f, which
    // resolve() can compare with a routine's address.
    static const std::regex ref(R"(([0-9a-f]+) <([^>+]+)(\+0x([0-9a-f]+))?>)");
    std::smatch mt;
    for (std::string l; std::getline(ss, l);) {
        if (std::regex_match(l, mt, header)) {
            routines.push_back({object, mt[2], std::stoull(mt[1], nullptr, 16), {}});
            continue;
        }
        if (routines.empty()) continue;
        if (std::regex_search(l, mt, reloc) && l.find(": R_X86_64_") != std::string::npos) {
            if (!routines.back().code.empty()) {
                // A relocation follows the instruction it belongs to and names the real symbol, so
                // it replaces the reference guessed from the operand. The address there is not
                // final yet; target 0 tells resolve() to go by name.
                routines.back().code.back().reference = mt[1];
                routines.back().code.back().target = 0;
            }
            continue;
        }
        const auto tab = l.find(":\t");
        if (l.empty() || l[0] != ' ' || tab == std::string::npos) continue;
        Instruction ins;
        ins.address = std::stoull(l.substr(0, tab), nullptr, 16);
        std::string body = l.substr(tab + 2);
        // Must come before the "#" comment is cut off: for an address relative to %rip the name
        // stands in that comment.
        if (std::regex_search(body, mt, ref)) {
            ins.reference = mt[2];
            ins.target =
                std::stoull(mt[1], nullptr, 16) - (mt[4].matched ? std::stoull(mt[4], nullptr, 16) : 0);
        }
        if (const auto hash = body.find('#'); hash != std::string::npos) body.resize(hash);
        while (!body.empty() && std::isspace(static_cast<unsigned char>(body.back()))) body.pop_back();
        // Findings show this text, which still has the <name>; the cuts after it serve only the
        // parsing.
        ins.text = body;
        if (const auto lt = body.find(" <"); lt != std::string::npos) body.resize(lt);
        std::stringstream words(body);
        std::string w;
        static const std::set<std::string> prefixes = {"cs",  "ds",   "data16", "notrack",
                                                       "bnd", "repz", "rex",    "rex.W"};
        // Drops prefixes that do not change what the instruction does to the state, so "repz ret"
        // is seen as ret. The loop stops with the first other word in w.
        while (words >> w && prefixes.count(w)) {
        }
        if (w == "rep" || w == "repnz" || w == "repne" || w == "repe" || w == "lock") {
            std::string next;
            words >> next;
            // These prefixes do matter and become part of the mnemonic, as in "rep stos" and "lock
            // cmpxchg", the form allowed() and step() look for.
            w += " " + next;
        }
        ins.mnemonic = w;
        std::string rest;
        std::getline(words, rest);
        const auto first = rest.find_first_not_of(' ');
        ins.operands = first == std::string::npos ? "" : rest.substr(first);
        // Without "@plt" a call through the linkage table is matched to the routine of that name,
        // if the listing has it.
        if (ins.reference.ends_with("@plt")) ins.reference.resize(ins.reference.size() - 4);
        routines.back().code.push_back(ins);
    }
    return routines;
}

std::string disassemble(const std::string &path) {
    std::string out;
    // -r adds the relocation lines that parse_objdump uses to name targets in unlinked objects.
    // objdump's own messages come back in the text too; the result is empty if the pipe cannot be
    // opened.
    FILE *p = popen(("objdump -dr --no-show-raw-insn '" + path + "' 2>&1").c_str(), "r");
    if (p == nullptr) return out;
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
}

// Runs in stages that build on one another: the layouts, the routines that can be reached, the
// types of their arguments, the registers each may write, then the data flow in rounds. roots is
// taken by value because an empty list is filled with every routine. checked, if given, receives
// the routines covered.
std::vector<Finding> check(const std::vector<Routine> &routines, std::vector<size_t> roots,
                           std::vector<std::string> *checked, const std::vector<PublicFields> &fields,
                           const Types &types) {
    Context ctx{routines,
                std::vector<State>(routines.size()),
                std::vector<bool>(routines.size()),
                std::vector<bool>(routines.size()),
                std::vector<uint32_t>(routines.size()),
                std::vector<bool>(routines.size()),
                {},
                {},
                types.layouts,
                std::vector<std::vector<std::pair<int, int>>>(routines.size()),
                std::vector<int>(routines.size(), -1)};
    // join() has no access to the context and reads the layouts through this pointer. It refers to
    // a local, so it has to be cleared before the return.
    g_layouts = &ctx.layouts;
    std::vector<Typed> typed = types.arguments;
    for (const PublicFields &p : fields) {
        const std::string name = "(" + p.routine + ")";
        // Public fields are turned into a small layout of their own with one field, so typed
        // pointers are the only mechanism the analysis needs. The brackets around the name set it
        // apart from the layouts passed in types.
        ctx.layouts.push_back({name, p.to, false, {{p.from, p.to, ""}}});
        typed.push_back({p.routine, p.argument, name});
    }
    std::vector<std::pair<std::regex, const Typed *>> matchers;
    // Keeps pointers into typed, so nothing may be added to typed after this loop.
    for (const Typed &t : typed) matchers.emplace_back(std::regex(t.routine), &t);
    if (roots.empty())
        for (size_t i = 0; i < routines.size(); ++i) roots.push_back(i);
    // The roots and every routine whose address is taken (it may be called
    // through a pointer) start public; a routine only called starts with
    // what its calls pass.
    std::set<size_t> reached(roots.begin(), roots.end()), open(roots.begin(), roots.end());
    // Follows names from routine to routine. A routine is queued only when first inserted, so
    // recursion ends, but it is added to open each time its address is taken, even if it was
    // reached before by a call.
    for (std::vector<size_t> todo(roots); !todo.empty();) {
        const size_t i = todo.back();
        todo.pop_back();
        for (const auto &[j, taken] : named(ctx, i)) {
            if (taken) open.insert(j);
            if (reached.insert(j).second) todo.push_back(j);
        }
    }
    for (size_t i : reached)
        for (const auto &[re, t] : matchers)
            if (std::regex_search(routines[i].name, re)) {
                // The pattern may match anywhere in the name. A negative argument number stands
                // for the result, and a layout name that is not known leaves the routine untyped.
                const int layout = ctx.layout_index(t->layout);
                if (layout >= 0 && t->argument < 0)
                    ctx.result[i] = layout;
                else if (layout >= 0)
                    ctx.typed[i].emplace_back(t->argument, layout);
            }
    // Comes after the types are filled in, because enter() applies them to the state it joins.
    for (size_t i : open) ctx.enter(i, entry_state());
    // What each routine may write, its callees' writes included; a call
    // out of the code (or through a register) may write every
    // caller-saved register.
    uint32_t caller_saved = 0;
    for (int g : kCallerSaved) caller_saved |= 1u << g;
    // Repeated because a callee may be visited after its caller, or be the caller itself.
    // Registers are only ever added, so the loop ends.
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i : reached) {
            uint32_t w = 0;
            bool vector = false;
            for (const Instruction &insn : routines[i].code) {
                w |= written_registers(insn, vector);
                const bool leaves = insn.mnemonic.starts_with("call") ||
                                    (insn.mnemonic.starts_with("jmp") && !insn.reference.empty() &&
                                     insn.reference != routines[i].name);
                if (!leaves) continue;
                // A target behind "*" has no routine to look up and is taken as able to write all
                // that the convention allows.
                const auto callee = insn.operands.starts_with("*")
                                        ? std::nullopt
                                        : ctx.resolve(i, insn.reference, insn.target);
                if (callee) {
                    w |= ctx.clobbers[*callee];
                    vector = vector || ctx.vector_clobbers[*callee];
                } else {
                    w |= caller_saved;
                    vector = true;
                }
            }
            w |= ctx.clobbers[i];
            vector = vector || ctx.vector_clobbers[i];
            if (w != ctx.clobbers[i] || vector != ctx.vector_clobbers[i]) {
                ctx.clobbers[i] = w;
                ctx.vector_clobbers[i] = vector;
                changed = true;
            }
        }
    }
    // Analyse to a fixed point of entry states and result taints; the
    // findings are those of the last round.  A routine that no analysed
    // call reaches then starts public, and the analysis goes on.
    bool settled = false;
    for (int round = 0; round < 50 && !settled; ++round) {
        // Earlier rounds worked with incomplete entries and results. Taint grows from round to
        // round, so the last round alone shows everything.
        ctx.findings.clear();
        ctx.reported.clear();
        // Compared after the round. An entry may grow after its routine was already analysed in
        // this round, and only another round takes that into account.
        const auto entries = ctx.entry;
        const auto exits = ctx.exit_secret, exits_rdx = ctx.exit_rdx;
        for (size_t i : reached) {
            if (!ctx.entry[i].reached) continue;
            Analysis a{ctx, i, routines[i], {}};
            a.run();
            ctx.exit_secret[i] = ctx.exit_secret[i] || a.exit_secret;
            ctx.exit_rdx[i] = ctx.exit_rdx[i] || a.exit_rdx;
        }
        settled = entries == ctx.entry && exits == ctx.exit_secret && exits_rdx == ctx.exit_rdx;
        if (settled)
            for (size_t i : reached)
                if (!ctx.entry[i].reached) {
                    // Waits until all else has settled, since an earlier round may simply not have
                    // found the call yet. Starting it can change other entries, so another round
                    // is due.
                    ctx.enter(i, entry_state());
                    settled = false;
                }
    }
    // Without a fixed point the findings may be incomplete, so this is reported as a finding and
    // the result cannot look empty.
    if (!settled) ctx.findings.push_back({"(all)", "", "", "the data flow did not settle in 50 rounds"});
    g_layouts = nullptr;
    if (checked)
        for (size_t i : reached) checked->push_back(routines[i].object + ":" + routines[i].name);
    return ctx.findings;
}

}  // namespace vakct
