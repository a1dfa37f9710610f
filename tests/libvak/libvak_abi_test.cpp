// SPDX-License-Identifier: MIT OR Apache-2.0
// What libvak presents to the linkers: exactly the functions of vak/hash.h,
// exported from libvak.so.1 and visible in libvak.a (whose other global
// names are hidden, libvak's own and each defined once), only libc at run
// time, and no constructors or writable data besides the one word of the
// code-path choice.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "labels.hpp"
#include "util.hpp"

VAK_TEST_LABELS("fast sanitizer-safe");

namespace vaktest {
namespace {

const std::set<std::string> kApi = {"vak_algorithm_from_name",
                                    "vak_algorithm_name",
                                    "vak_block_size",
                                    "vak_digest_size",
                                    "vak_hash",
                                    "vak_hash_bits",
                                    "vak_hash_many",
                                    "vak_hash_many_bits",
                                    "vak_hash_many_lanes",
                                    "vak_hasher_final",
                                    "vak_hasher_final_many",
                                    "vak_hasher_update_many",
                                    "vak_hasher_init",
                                    "vak_hasher_update",
                                    "vak_hasher_update_bits",
                                    "vak_hasher_wipe",
                                    "vak_implementation",
                                    "vak_implementation_available",
                                    "vak_implementation_name",
                                    "vak_select_implementation",
                                    "vak_strerror",
                                    "vak_version"};

std::string quoted(const char *path) { return "'" + std::string(path) + "'"; }

// Names of nm's lines whose type letter is in types.
std::set<std::string> symbols(const std::string &nm_command, const std::string &types) {
    std::set<std::string> names;
    for (const std::string &l : lines(run_command(nm_command))) {
        std::stringstream ss(l);
        std::string addr, type, name;
        ss >> addr >> type >> name;
        if (!name.empty() && types.find(type) != std::string::npos)
            names.insert(name.substr(0, name.find('@')));
    }
    return names;
}

TEST(LibvakAbi, SharedExportsExactlyTheApi) {
    EXPECT_EQ(symbols("nm -D --defined-only " + quoted(VAK_LIBVAK_SHARED), "TtDdBbRrVvWwu"), kApi);
}

// The defined global, weak and unique symbols of every member of an archive
// (readelf -s): name, visibility and the member that defines it.
struct ArchiveSymbol {
    std::string name, visibility, member;
};
std::vector<ArchiveSymbol> archive_symbols(const char *path) {
    std::vector<ArchiveSymbol> out;
    std::string member;
    for (const std::string &l : lines(run_command("readelf -sW " + quoted(path)))) {
        if (l.rfind("File: ", 0) == 0) {
            member = l.substr(6);
            continue;
        }
        // Num: Value Size Type Bind Vis Ndx Name
        std::stringstream ss(l);
        std::string num, value, size, type, bind, vis, ndx, name;
        if (!(ss >> num >> value >> size >> type >> bind >> vis >> ndx >> name)) continue;
        if (num == "Num:" || bind == "LOCAL" || ndx == "UND") continue;
        out.push_back({name, vis, member});
    }
    return out;
}

// libvak.a is libvak's objects as compiled: the names a program can link to
// are the functions of hash.h; every other global name is hidden (local
// once linked), libvak's own (vak_ or namespace vak; a sanitizer's
// instrumentation adds names in the implementation's own, __), and defined
// in one member only, so the linker never picks between two copies of a
// function compiled with different instruction sets.
TEST(LibvakAbi, StaticArchiveShowsOnlyTheApi) {
    std::set<std::string> visible;
    std::map<std::string, std::string> defined_in;
    for (const ArchiveSymbol &s : archive_symbols(VAK_LIBVAK_STATIC)) {
        if (s.visibility == "DEFAULT") {
            visible.insert(s.name);
        } else {
            EXPECT_EQ(s.visibility, "HIDDEN") << s.name;
            EXPECT_TRUE(s.name.rfind("vak_", 0) == 0 || s.name.rfind("_ZN3vak", 0) == 0 ||
                        s.name.rfind("__", 0) == 0)
                << s.name << " in " << s.member;
        }
        const auto [at, fresh] = defined_in.emplace(s.name, s.member);
        EXPECT_TRUE(fresh) << s.name << " in " << at->second << " and " << s.member;
    }
    EXPECT_EQ(visible, kApi);
    // Everything it needs from outside comes from libc (or a sanitizer runtime).
    std::set<std::string> own;
    for (const auto &[name, member] : defined_in) own.insert(name);
    for (const std::string &name : symbols("nm -u " + quoted(VAK_LIBVAK_STATIC), "Uw"))
        EXPECT_TRUE(own.count(name) || name == "memcpy" || name == "memset" || name == "secure_getenv" ||
                    name.rfind("__", 0) == 0)
            << "libvak.a needs " << name;
}

TEST(LibvakAbi, SonameIsMajorVersion) {
    const std::string dyn = run_command("readelf -d " + quoted(VAK_LIBVAK_SHARED));
    EXPECT_NE(dyn.find("Library soname: [libvak.so.1]"), std::string::npos) << dyn;
}

// Under a sanitizer libvak needs its runtime and carries its constructors and data.
VAK_TEST_LABELS("fast");

TEST(LibvakAbi, NeedsOnlyLibc) {
    std::vector<std::string> needed;
    for (const auto &l : lines(run_command("readelf -d " + quoted(VAK_LIBVAK_SHARED))))
        if (l.find("(NEEDED)") != std::string::npos) needed.push_back(l.substr(l.find('[')));
    EXPECT_EQ(needed, std::vector<std::string>{"[libc.so.6]"});
}

// Names of the symbols objdump -t places in writable data (.data, .bss);
// the read-only-after-relocation tables of .data.rel.ro do not count.
std::set<std::string> writable(const char *path) {
    std::set<std::string> names;
    for (const std::string &l : lines(run_command("objdump -t " + quoted(path)))) {
        // address, flags, section, a tab, then size, [.hidden,] name
        const auto tab = l.find('\t');
        if (tab == std::string::npos) continue;
        const std::string left = l.substr(0, tab);
        const std::string section = left.substr(left.find_last_of(' ') + 1);
        const std::string name = l.substr(l.find_last_of(' ') + 1);
        if (name[0] == '$') continue;  // AArch64 mapping symbols ($d, $x)
        if ((section == ".data" || section == ".bss") && left.find(" d ") == std::string::npos)
            names.insert(name);
    }
    return names;
}

// The C runtime's start files bring one .init_array entry (frame_dummy) and
// a few bookkeeping words; libvak adds only its choice word and, on x86-64,
// the vector registers the processor has (read once), both
// constant-initialised.
TEST(LibvakAbi, NoConstructorsNoWritableData) {
    const std::set<std::string> runtime = {"__dso_handle",
                                           "completed.0",
                                           "__TMC_END__",
                                           "_GLOBAL_OFFSET_TABLE_",
                                           "_DYNAMIC",
                                           "__frame_dummy_init_array_entry",
                                           "__do_global_dtors_aux_fini_array_entry"};
    for (const char *path : {VAK_LIBVAK_SHARED, VAK_LIBVAK_STATIC}) {
        std::set<std::string> own;
        for (const std::string &name : writable(path))
            if (!runtime.count(name)) own.insert(name);
#if defined(__x86_64__)
        const std::vector<std::string> words = {"choice", "registers"};
#else
        const std::vector<std::string> words = {"choice"};
#endif
        ASSERT_EQ(own.size(), words.size()) << path << ": " << ::testing::PrintToString(own);
        auto name = own.begin();
        for (const std::string &w : words) {
            EXPECT_NE(name->find(w), std::string::npos) << *name;
            ++name;
        }
    }
    for (const auto &l : lines(run_command("readelf -SW " + quoted(VAK_LIBVAK_SHARED)))) {
        if (l.find(" .init_array") == std::string::npos) continue;
        std::stringstream ss(l.substr(l.find(".init_array")));
        std::string section, type, addr, off, size;
        ss >> section >> type >> addr >> off >> size;
        EXPECT_LE(std::stoul(size, nullptr, 16), 8u) << "static constructors present";
    }
    EXPECT_EQ(run_command("readelf -SW " + quoted(VAK_LIBVAK_STATIC) + " | grep -c init_array"), "0\n");
}

}  // namespace
}  // namespace vaktest
