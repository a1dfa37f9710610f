// SPDX-License-Identifier: MIT OR Apache-2.0
// The flavour table and the one-time choice.
//
// vak_flavours.inc, written by the build from the rows of
// libvak/CMakeLists.txt, holds one line per flavour:
//   VAK_FLAVOUR(entry, name, other name or "", width, isa, rank, lane engine)
// and one line per flavour this processor has no code for (the vector
// flavours off x86-64), whose name is then refused as not runnable:
//   VAK_ABSENT_FLAVOUR(name, other name or "", width)
// "auto" takes, for each width, the runnable flavour of lowest rank.  A name
// selects, for each width, the flavour called so (by its name or its other
// name); a width without one keeps the automatic choice.
//
// The choice is one atomic word: bit 31 set once decided, and for each width
// slot the index of its row (8 bits each).  The first call that finds it
// undecided works the word out (CPUID, VAK_IMPL) and installs it with a
// compare-and-swap; concurrent first calls compute the same word and all but
// one CAS fail harmlessly.  The word is constant-initialised: no constructor
// runs at load time.
#include "dispatch.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "cpu_features.hpp"
#include "many/scheduler.hpp"
#include "vak/hash.h"

#define VAK_FLAVOUR(entry, name, other, width, isa, rank, lanes) \
    extern "C" const vak::lib::Flavour entry;                    \
    extern "C" const vak::lib::LaneEngine lanes;
#define VAK_ABSENT_FLAVOUR(name, other, width)
#include "vak_flavours.inc"
#undef VAK_FLAVOUR
#undef VAK_ABSENT_FLAVOUR

namespace vak::lib {
namespace {

struct Row {
    const char *name;
    const char *other;  // a second name it answers to, or ""
    unsigned width;
    Isa isa;
    unsigned rank;            // "auto" prefers the lowest
    const Flavour *code;      // null for a flavour not built here
    const LaneEngine *lanes;  // its many-message and many-hasher calls
};

constexpr Row rows[] = {
#define VAK_FLAVOUR(entry, name, other, width, isa, rank, lanes) \
    {name, other, width, Isa::isa, rank, &entry, &lanes},
#define VAK_ABSENT_FLAVOUR(name, other, width) {name, other, width, Isa::baseline, 0, nullptr, nullptr},
#include "vak_flavours.inc"
#undef VAK_FLAVOUR
#undef VAK_ABSENT_FLAVOUR
};
constexpr unsigned row_count = sizeof rows / sizeof rows[0];
static_assert(row_count < 256, "a row index must fit in 8 bits");

constexpr unsigned widths[] = {1280, 1536};
constexpr unsigned width_count = sizeof widths / sizeof widths[0];
constexpr uint32_t decided = uint32_t{1} << 31;

constinit std::atomic<uint32_t> choice{0};

constexpr unsigned slot_of(unsigned width) { return width == 1280 ? 0u : 1u; }

constexpr uint32_t with_row(uint32_t word, unsigned slot, unsigned row) {
    return (word & ~(uint32_t{0xFF} << (8 * slot))) | (uint32_t{row} << (8 * slot));
}

// The fastest runnable flavour of every width.
uint32_t automatic(Isa isa) {
    uint32_t word = decided;
    for (unsigned s = 0; s < width_count; ++s) {
        unsigned best = row_count;
        for (unsigned r = 0; r < row_count; ++r) {
            if (rows[r].width != widths[s] || !rows[r].code || rows[r].isa > isa) continue;
            if (best == row_count || rows[r].rank < rows[best].rank) best = r;
        }
        word = with_row(word, s, best);
    }
    return word;
}

// The word that selecting name gives; VAK_OK or an error.
int apply(const char *name, Isa isa, uint32_t *out) {
    uint32_t word = automatic(isa);
    if (same_name(name, "auto")) {
        *out = word;
        return VAK_OK;
    }
    bool known = false, runnable = true;
    for (unsigned r = 0; r < row_count; ++r) {
        const bool other = *rows[r].other && same_name(name, rows[r].other);
        if (!same_name(name, rows[r].name) && !other) continue;
        known = true;
        if (!rows[r].code || rows[r].isa > isa) runnable = false;
        word = with_row(word, slot_of(rows[r].width), r);
    }
    if (!known) return VAK_E_IMPLEMENTATION;
    if (!runnable) return VAK_E_UNSUPPORTED;
    *out = word;
    return VAK_OK;
}

uint32_t current() {
    uint32_t word = choice.load(std::memory_order_acquire);
    if (word & decided) [[likely]]
        return word;
    const Isa isa = cpu_isa();
    uint32_t wanted = automatic(isa);
    // An unknown or unrunnable VAK_IMPL leaves the automatic choice.
    if (const char *env = secure_getenv("VAK_IMPL"); env && *env) apply(env, isa, &wanted);
    if (choice.compare_exchange_strong(word, wanted, std::memory_order_acq_rel, std::memory_order_acquire))
        return wanted;
    return word;
}

const Row &row_for(unsigned width) { return rows[(current() >> (8 * slot_of(width))) & 0xFF]; }

}  // namespace

const Flavour &flavour_for(unsigned width) { return *row_for(width).code; }

const LaneEngine &lanes_for(unsigned width) { return *row_for(width).lanes; }

Isa isa_for(unsigned width) { return row_for(width).isa; }

const char *implementation_for(unsigned width) { return row_for(width).name; }

int select_implementation(const char *name) {
    if (!name) return VAK_E_NULL;
    uint32_t word = 0;
    const int rc = apply(name, cpu_isa(), &word);
    if (rc == VAK_OK) choice.store(word, std::memory_order_release);
    return rc;
}

const char *implementation_name(size_t i) {
    for (unsigned r = 0; r < row_count; ++r) {
        bool seen = false;
        for (unsigned q = 0; q < r && !seen; ++q) seen = same_name(rows[q].name, rows[r].name);
        if (seen) continue;
        if (i == 0) return rows[r].name;
        --i;
    }
    return nullptr;
}

int implementation_available(const char *name) {
    if (!name) return VAK_E_NULL;
    uint32_t word = 0;
    switch (const int rc = apply(name, cpu_isa(), &word)) {
    case VAK_OK: return 1;
    case VAK_E_UNSUPPORTED: return 0;
    default: return rc;
    }
}

bool same_name(const char *a, const char *b) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    for (;; ++a, ++b) {
        if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*b))) return false;
        if (*a == '\0') return true;
    }
}

}  // namespace vak::lib
