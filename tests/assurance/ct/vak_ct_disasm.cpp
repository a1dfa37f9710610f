// SPDX-License-Identifier: MIT OR Apache-2.0
// The disassembly check: the constant-time evidence for the code valgrind
// cannot run.  The rule is disassembly.hpp's; this program applies it to
//
//   - every routine reached from the exports of each AVX-512 library of the
//     build (CryptHash, the mode, the byte operations, the permutation and
//     the absorb routines), in the shipped file;
//   - every routine of every object the build compiled with AVX-512 flags,
//     read from the build's compile_commands.json: the AVX-512 libraries'
//     units and, in libvak, the AVX-512 flavours' mode (flavour_driver.cpp)
//     and any other unit compiled for AVX-512, such as the many-message
//     lanes.  A new AVX-512 unit is covered by being built.
//
//   vak-ct-disasm [BUILD_DIR]           reports every finding; exit 1 on any
//   vak-ct-disasm --plant [BUILD_DIR]   checks the planted faults
//                                       (planted_faults.S, planted_mode.cpp):
//                                       exit 1 unless every vak_plant_*
//                                       routine is reported
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "disassembly.hpp"
#include "many/lane_set.hpp"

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

// The structures of libvak's AVX-512 code that hold public words: the lane
// set of the many-message engines, whose block addresses, strides and
// feed-forward and fresh-lane masks follow the lanes' state; the set of the
// one-step engines, whose message addresses, word counts and digest
// addresses follow the messages' last words.  One row per routine that
// takes such a structure.
using Lanes8 = vak::lib::LaneSet<8>;
using OneStep8 = vak::lib::OneStepSet<8>;
const std::vector<vakct::PublicFields> kPublicFields = {
    {"^_ZN3vak3lib16lanes(1280|1536)_avx512E", 0, offsetof(Lanes8, block), sizeof(Lanes8)},
    {"^_ZN3vak3lib19one_step(1280|1536)_avx512E", 0, offsetof(OneStep8, block), sizeof(OneStep8)},
};
static_assert(offsetof(Lanes8, block) == sizeof(Lanes8::state) && offsetof(Lanes8, fresh) + sizeof(Lanes8::fresh) == sizeof(Lanes8),
              "the lane set: the state, then the public words to its end");
static_assert(offsetof(OneStep8, block) == sizeof(OneStep8::last) && offsetof(OneStep8, out) + sizeof(OneStep8::out) == sizeof(OneStep8),
              "the one-step set: the last words, then the public words to its end");

std::string read_file(const std::string &path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The objects compiled with AVX-512 flags: "-o <object>" of every command in
// compile_commands.json that has -mavx512f.
std::vector<std::string> avx512_objects(const std::string &build) {
    std::vector<std::string> out;
    const std::string json = read_file(build + "/compile_commands.json");
    static const std::regex command(R"re("command": "((?:[^"\\]|\\.)*)")re");
    static const std::regex output(R"((?:^| )-o ([^ ]+))");
    for (std::sregex_iterator it(json.begin(), json.end(), command), end; it != end; ++it) {
        const std::string c = (*it)[1];
        // The planted faults are checked by --plant alone.
        if (c.find("-mavx512f") == std::string::npos || c.find("vak-ct-plants") != std::string::npos) continue;
        std::smatch m;
        if (!std::regex_search(c, m, output)) continue;
        const std::string o = m[1];
        out.push_back(o[0] == '/' ? o : build + "/" + o);
    }
    return out;
}

int report(const std::vector<vakct::Finding> &findings, const std::string &what) {
    for (const auto &f : findings) std::printf("disasm: %s: %s\n", what.c_str(), f.line().c_str());
    return findings.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    bool plant = false;
    std::string build = VAK_BUILD_DIR;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--plant") plant = true;
        else if (!a.empty() && a[0] != '-') build = a;
        else {
            std::fprintf(stderr, "usage: %s [--plant] [BUILD_DIR]\n", argv[0]);
            return 2;
        }
    }

    if (plant) {
        int missed = 0, planted = 0;
        std::istringstream objects(read_file(build + "/tests/assurance/ct_plants.txt"));
        for (std::string object; std::getline(objects, object, ';');) {
            if (object.empty() || object == "\n") continue;
            const auto routines = vakct::parse_objdump(vakct::disassemble(object), object);
            for (size_t i = 0; i < routines.size(); ++i) {
                if (!routines[i].name.starts_with("vak_plant_")) continue;
                ++planted;
                // Reported in the planted routine itself.
                auto findings = vakct::check(routines, {i});
                std::erase_if(findings, [&](const vakct::Finding &f) { return f.routine != routines[i].name; });
                if (findings.empty()) {
                    std::printf("disasm: plant %s NOT REPORTED\n", routines[i].name.c_str());
                    ++missed;
                } else {
                    std::printf("disasm: plant %-32s reported: %s\n", routines[i].name.c_str(),
                                findings.front().line().c_str());
                }
            }
        }
        std::printf("disasm: %d of %d planted faults reported\n", planted - missed, planted);
        return missed == 0 && planted > 0 ? 0 : 1;
    }

    int rc = 0;
    size_t libraries = 0, routines_checked = 0, instructions = 0;
    for (const LibraryRow &lib : kLibraries) {
        if (std::string(lib.isa) != "avx512") continue;
        ++libraries;
        const auto routines = vakct::parse_objdump(vakct::disassemble(lib.path), lib.name);
        std::vector<size_t> roots;
        std::stringstream exports(lib.exports);
        size_t found = 0, wanted = 0;
        for (std::string e; std::getline(exports, e, ',');) {
            ++wanted;
            for (size_t i = 0; i < routines.size(); ++i)
                if (routines[i].name == e) {
                    roots.push_back(i);
                    ++found;
                    break;
                }
        }
        if (found != wanted) {
            std::printf("disasm: %s: %zu of %zu exports found in the disassembly (stripped?)\n", lib.name,
                        found, wanted);
            rc = 1;
        }
        std::vector<std::string> checked;
        rc |= report(vakct::check(routines, roots, &checked), lib.name);
        routines_checked += checked.size();
        for (const auto &r : routines)
            for (const std::string &c : checked)
                if (c == r.object + ":" + r.name) instructions += r.code.size();
    }
    // The objects together, so that a call from one to another (libvak's
    // mode to its flavour's byte operations) carries its arguments' taint.
    const auto objects = avx512_objects(build);
    std::vector<vakct::Routine> routines;
    for (const std::string &object : objects) {
        auto some = vakct::parse_objdump(vakct::disassemble(object), object.substr(build.size() + 1));
        routines.insert(routines.end(), some.begin(), some.end());
    }
    std::vector<std::string> checked;
    for (const auto &f : vakct::check(routines, {}, &checked, kPublicFields)) {
        std::printf("disasm: %s: %s\n", f.object.c_str(), f.line().c_str());
        rc = 1;
    }
    routines_checked += checked.size();
    for (const auto &r : routines) instructions += r.code.size();
    if (objects.empty()) {
        std::printf("disasm: no object compiled with -mavx512f in %s/compile_commands.json\n", build.c_str());
        rc = 1;
    }
    std::printf("disasm: %zu routines, %zu instructions: %zu AVX-512 libraries from their exports, "
                "%zu objects compiled for AVX-512\n",
                routines_checked, instructions, libraries, objects.size());
    return rc;
}
