// SPDX-License-Identifier: MIT OR Apache-2.0
// The disassembly check: the rule of disassembly.hpp applied to the shipped
// files, from their public entry points down through every routine they
// reach, whatever instruction set it was built for (assembler, baseline,
// AVX2, AVX-512):
//
//   - each library of the build's table from its exports (CryptHash, the
//     mode, the byte operations, the permutations, the absorb routines);
//   - libvak.so from the functions of vak/hash.h, and from the routines
//     whose addresses its data holds (the flavours' tables, called through
//     pointers), through dispatch, hasher, scheduler, lane engines and
//     their assembler rounds.
//
// Message and state bytes are secret; pointers, lengths and counts are
// public, also where libvak keeps them in memory: the structures below
// (libvak_types) name their public words and the routines that take them.  A
// secret passed to a routine in an argument register stays secret there.
// The summary line names what the check could not read.
//
//   vak-ct-disasm [BUILD_DIR]           reports every finding; exit 1 on any
//   vak-ct-disasm --plant [BUILD_DIR]   checks the planted faults
//                                       (planted_faults.S, planted_mode.cpp
//                                       and libvak built with them,
//                                       ct_plants.txt): exit 1 unless every
//                                       planted routine is reported
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "disassembly.hpp"
#include "hasher.hpp"
#include "many/lane_set.hpp"
#include "vak/hash.h"

namespace {

struct LibraryRow {
    const char *name;
    unsigned width;
    const char *prefix;
    const char *path;
    const char *exports;
    const char *isa;
};
const LibraryRow kLibraries[] = {
#include "vak_library_table.inc"
};

// libvak's structures and the routines that take them.  Public words:
// the hasher's header (its marker, algorithm and counts; the state and the
// tail after it are data); the arrays of message pointers, lengths and
// hashers of the many-message calls; a job of the scheduler (its flavour
// table, counts and arrays) and the scheduler's own bookkeeping around the
// lanes (the lane set's block addresses, strides and masks after its state,
// each lane's indices, counts and pointers after the padded blocks); the
// one-step set's addresses and counts after the messages' last words;
// names.  The layouts of the scheduler's own structures (Job, Scheduler in
// many/scheduler.cpp) are written out here; a wrong offset either reports
// their public words or hides data, which the planted faults show.
template <unsigned N>
std::vector<vakct::Layout> lane_layouts() {
    using Lanes = vak::lib::LaneSet<N>;
    using OneStep = vak::lib::OneStepSet<N>;
    const std::string n = std::to_string(N);
    // Scheduler<N>: the job, then the engine, counts and flags; the lane set
    // (64-byte aligned), the padded blocks, the lanes' bookkeeping (48 bytes
    // each).
    constexpr int64_t work = 64, pads = work + sizeof(Lanes), lanes = pads + N * 2 * VAK_MAX_BLOCK_BYTES;
    constexpr int64_t lane = 48;
    static_assert(offsetof(Lanes, block) == sizeof(Lanes::state) &&
                      offsetof(Lanes, fresh) + sizeof(Lanes::fresh) == sizeof(Lanes),
                  "the lane set: the state, then the public words to its end");
    static_assert(offsetof(OneStep, block) == sizeof(OneStep::last) &&
                      offsetof(OneStep, out) + sizeof(OneStep::out) == sizeof(OneStep),
                  "the one-step set: the last words, then the public words to its end");
    return {
        {"lanes" + n, sizeof(Lanes), false, {{offsetof(Lanes, block), sizeof(Lanes), ""}}},
        {"one_step" + n, sizeof(OneStep), false, {{offsetof(OneStep, block), sizeof(OneStep), ""}}},
        {"scheduler" + n,
         lanes + lane * N,
         false,
         {{0, 8, "job"},
          {8, work, ""},
          {work + offsetof(Lanes, block), work + sizeof(Lanes), ""},
          {lanes, lanes + lane * N, ""}}},
    };
}

vakct::Types libvak_types() {
    using vak::lib::Hasher;
    vakct::Types t;
    t.layouts = {
        {"hasher", VAK_HASHER_BYTES, false, {{0, offsetof(Hasher, state), ""}}},
        {"hashers", 8, true, {{0, 8, "hasher"}}},
        {"words", 8, true, {{0, 8, ""}}},  // message pointers, lengths
        {"name", 1, true, {{0, 1, ""}}},
        {"public", 64, false, {{0, 64, ""}}},  // a flavour's table, an algorithm's row
        // Job: its kind, the flavour, widths and counts, the arrays of
        // messages and lengths, the digests, the hashers, the algorithm.
        {"job",
         88,
         false,
         {{0, 8, ""},
          {8, 16, "public"},
          {16, 40, ""},
          {40, 64, "words"},
          {64, 72, ""},
          {72, 80, "hashers"},
          {80, 88, ""}}},
    };
    for (auto &l : lane_layouts<4>()) t.layouts.push_back(l);
    for (auto &l : lane_layouts<8>()) t.layouts.push_back(l);
    const std::string lib = "^_ZN3vak3lib", local = lib + "12_GLOBAL__N_1";
    t.arguments = {
        {"^vak_hasher_(init|update|update_bits|final|wipe)$", 0, "hasher"},
        {lib + "(12_GLOBAL__N_1)?[0-9]+(add_bytes|finish_hasher)ERNS[01]_6HasherE", 0, "hasher"},
        {lib + "(12_GLOBAL__N_1)?[0-9]+(add_bytes|finish_hasher)ERNS[01]_6HasherE", 1, "public"},
        {"^vak_hasher_(update|final)_many$", 0, "hashers"},
        {"^vak_hasher_update_many$", 2, "words"},
        {"^vak_hasher_update_many$", 3, "words"},
        {"check_hashers", 0, "hashers"},
        {"check_hashers", 2, "words"},
        {"check_hashers", 3, "words"},
        {"^vak_hash_many(_bits)?$", 2, "words"},
        {"^vak_hash_many(_bits)?$", 3, "words"},
        {lib + "9hash_many", 3, "words"},
        {lib + "9hash_many", 4, "words"},
        {lib + "9hash_many", 5, "words"},
        {lib + "11update_many", 3, "hashers"},
        {lib + "11update_many", 5, "words"},
        {lib + "11update_many", 6, "words"},
        {lib + "10final_many", 3, "hashers"},
        {local + "[0-9]+[a-z_]+ERKNS0_3JobE", 0, "job"},
        {local + "[0-9]+(run_lanes|one_step_batches)ILj[48]E.*RKNS0_3JobE", 0, "job"},
        {local + "9SchedulerILj4EE", 0, "scheduler4"},
        {local + "9SchedulerILj8EE", 0, "scheduler8"},
        {lib + "[0-9]+lanes(1280|1536)_avx2E", 0, "lanes4"},
        {lib + "[0-9]+lanes(1280|1536)_avx512E", 0, "lanes8"},
        {lib + "[0-9]+one_step(1280|1536)_avx2E", 0, "one_step4"},
        {lib + "[0-9]+one_step(1280|1536)_avx512E", 0, "one_step8"},
        {"^vak_(algorithm_from_name|select_implementation|implementation_available)$", 0, "name"},
        {lib + "(21select_implementation|24implementation_available)", 0, "name"},
        {local + "5applyEPKc", 0, "name"},
        {lib + "9same_name", 0, "name"},
        {lib + "9same_name", 1, "name"},
        {lib + "11flavour_forEj$", -1, "public"},
        {lib + "9lanes_forEj$", -1, "public"},
    };
    return t;
}

// The planted copy of libvak (VAK_CT_PLANT, libvak/CMakeLists.txt): each
// fault planted there, the routines it may land in and what must be
// reported there, read from the copy's entry points like libvak.
struct LibvakPlant {
    const char *what, *routine, *why;
};
const LibvakPlant kLibvakPlants[] = {
    {"a division of a state word in the 4-lane AVX2 assembler rounds", "^vak_lanes1280_avx2_permute$",
     "division"},
    {"a table read at a message byte in the 8-lane scheduler", "(SchedulerILj8E|run_lanesILj8E)",
     "address computed from data"},
    {"a branch on a message byte in the few-message path", "(hash_alone|run_alone)",
     "conditional branch on data"},
    {"a message word passed by value into a helper built for AVX-512", "^vak_ct_plant_helper$",
     "conditional branch on data"},
};

std::string read_file(const std::string &path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string output_of(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
}

// The entry points of a linked file: its exported functions, and the
// routines whose addresses its data holds (relative relocations: tables
// of function pointers), all of which may be called from outside.
std::vector<size_t> entry_points(const std::string &path, const std::vector<vakct::Routine> &routines,
                                 const std::vector<std::string> &exports) {
    std::vector<size_t> roots;
    std::map<uint64_t, size_t> at;
    for (size_t i = 0; i < routines.size(); ++i) at.emplace(routines[i].address, i);
    // The C runtime's routines of a shared object (its destructors) are not
    // entry points of ours.
    static const std::regex runtime(
        R"(^(__do_global_dtors_aux|frame_dummy|(de)?register_tm_clones|_init|_fini)$)");
    for (const std::string &e : exports)
        for (size_t i = 0; i < routines.size(); ++i)
            if (routines[i].name == e) {
                roots.push_back(i);
                break;
            }
    std::istringstream relocations(output_of("objdump -R '" + path + "' 2>/dev/null"));
    static const std::regex relative(R"(R_X86_64_RELATIVE\s+\*ABS\*\+0x([0-9a-f]+))");
    std::smatch m;
    for (std::string l; std::getline(relocations, l);)
        if (std::regex_search(l, m, relative))
            if (const auto it = at.find(std::stoull(m[1], nullptr, 16));
                it != at.end() && !std::regex_match(routines[it->second].name, runtime))
                roots.push_back(it->second);
    return roots;
}

std::vector<std::string> split(const std::string &s, char by) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    for (std::string e; std::getline(ss, e, by);)
        if (!e.empty()) out.push_back(e);
    return out;
}

// The result of one file.
struct FileResult {
    size_t routines = 0, instructions = 0, entries = 0;
    std::vector<std::string> unread;  // routines of its code no entry point reaches
    std::vector<vakct::Finding> findings;
};

FileResult check_file(const std::string &path, const std::string &name,
                      const std::vector<std::string> &exports, const vakct::Types &types) {
    FileResult r;
    const auto routines = vakct::parse_objdump(vakct::disassemble(path), name);
    const auto roots = entry_points(path, routines, exports);
    r.entries = roots.size();
    std::vector<std::string> checked;
    r.findings = vakct::check(routines, roots, &checked, {}, types);
    r.routines = checked.size();
    std::set<std::string> seen(checked.begin(), checked.end());
    for (const auto &routine : routines) {
        if (seen.count(routine.object + ":" + routine.name)) {
            r.instructions += routine.code.size();
        } else if (routine.name.find("@plt") == std::string::npos &&
                   routine.name.find('.') == std::string::npos && !routine.name.starts_with("_init") &&
                   !routine.name.starts_with("_fini") && !routine.name.starts_with("__") &&
                   !routine.name.ends_with("_tm_clones") && routine.name != "frame_dummy") {
            r.unread.push_back(routine.name);
        }
    }
    if (roots.size() < exports.size()) {
        r.findings.push_back(
            {name, name, "",
             std::to_string(exports.size()) + " exports, " + "fewer found in the disassembly (stripped?)"});
    }
    return r;
}

}  // namespace

int main(int argc, char **argv) {
    bool plant = false;
    std::string build = VAK_BUILD_DIR;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--plant")
            plant = true;
        else if (!a.empty() && a[0] != '-')
            build = a;
        else {
            std::fprintf(stderr, "usage: %s [--plant] [BUILD_DIR]\n", argv[0]);
            return 2;
        }
    }
    const vakct::Types types = libvak_types();

    if (plant) {
        int missed = 0, planted = 0;
        for (const std::string &object : split(read_file(build + "/tests/assurance/ct_plants.txt"), ';')) {
            if (object == "\n") continue;
            const auto routines = vakct::parse_objdump(vakct::disassemble(object), object);
            for (size_t i = 0; i < routines.size(); ++i) {
                if (!routines[i].name.starts_with("vak_plant_")) continue;
                ++planted;
                // Reported in the planted routine itself.
                auto findings = vakct::check(routines, {i});
                std::erase_if(findings,
                              [&](const vakct::Finding &f) { return f.routine != routines[i].name; });
                if (findings.empty()) {
                    std::printf("disasm: plant %s NOT REPORTED\n", routines[i].name.c_str());
                    ++missed;
                } else {
                    std::printf("disasm: plant %-32s reported: %s\n", routines[i].name.c_str(),
                                findings.front().line().c_str());
                }
            }
        }
        // The planted copy of libvak, from its entry points.
        const auto api =
            split(output_of("nm -D --defined-only '" VAK_LIBVAK_PLANTED "' | awk '$2 == \"T\" {print $3}'"),
                  '\n');
        const FileResult r = check_file(VAK_LIBVAK_PLANTED, "libvak (planted)", api, types);
        for (const LibvakPlant &p : kLibvakPlants) {
            ++planted;
            const std::regex routine(p.routine);
            const auto found =
                std::find_if(r.findings.begin(), r.findings.end(), [&](const vakct::Finding &f) {
                    return std::regex_search(f.routine, routine) && f.why.find(p.why) != std::string::npos;
                });
            if (found == r.findings.end()) {
                std::printf("disasm: plant in libvak, %s: NOT REPORTED\n", p.what);
                ++missed;
            } else {
                std::printf("disasm: plant in libvak, %s: reported: %s\n", p.what, found->line().c_str());
            }
        }
        std::printf("disasm: %d of %d planted faults reported\n", planted - missed, planted);
        return missed == 0 && planted > 0 ? 0 : 1;
    }

    int rc = 0;
    size_t routines = 0, instructions = 0, entries = 0, files = 0;
    std::vector<std::string> unread;
    auto account = [&](const std::string &name, const FileResult &r) {
        ++files;
        routines += r.routines;
        instructions += r.instructions;
        entries += r.entries;
        for (const auto &f : r.findings) {
            std::printf("disasm: %s: %s\n", name.c_str(), f.line().c_str());
            rc = 1;
        }
        for (const auto &u : r.unread) unread.push_back(name + ":" + u);
    };
    for (const LibraryRow &lib : kLibraries)
        account(lib.name, check_file(lib.path, lib.name, split(lib.exports, ','), {}));
    const std::string libvak = VAK_LIBVAK;
    const auto api =
        split(output_of("nm -D --defined-only '" + libvak + "' | awk '$2 == \"T\" {print $3}'"), '\n');
    if (api.empty()) {
        std::printf("disasm: no exported function found in %s\n", libvak.c_str());
        rc = 1;
    }
    account("libvak", check_file(libvak, "libvak", api, types));
    for (const auto &u : unread) std::printf("disasm: not reached from an entry point: %s\n", u.c_str());
    std::printf(
        "disasm: %zu routines, %zu instructions from %zu entry points of %zu files; not read: "
        "the C library's memcpy, memset, memmove and secure_getenv (their arguments checked), "
        "%zu routines linked in that no entry point reaches (listed above)\n",
        routines, instructions, entries, files, unread.size());
    return rc;
}
