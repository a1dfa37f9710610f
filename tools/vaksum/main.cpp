// vaksum: print or check Vak digests, in the manner of the coreutils *sum
// programs.
#include <getopt.h>
#include <sched.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "checksum_line.hpp"
#include "hasher.hpp"
#include "library.hpp"
#include "pipeline.hpp"

namespace vaksum {
namespace {

constexpr const char *kProgram = "vaksum";

void print_help() {
    std::printf(
        "Usage: %s [OPTION]... [FILE]...\n"
        "Print or check Vak digests.\n"
        "\n"
        "With no FILE, or when FILE is -, read standard input.\n"
        "  -a, --algorithm=NAME  digest to compute: vak1280-512 (default), vak1280-768,\n"
        "                          vak1280-1024, vak1536-512, vak1536-768, vak1536-1024\n"
        "  -b, --binary          read in binary mode (marks names with '*')\n"
        "  -c, --check           read checksums from the FILEs and check them\n"
        "      --tag             create a BSD-style checksum\n"
        "  -t, --text            read in text mode (default)\n"
        "  -z, --zero            end each output line with NUL, not newline,\n"
        "                          and disable file name escaping\n"
        "      --bits=N          hash only the first N bits of the single input\n"
        "                          (the most significant bit of each byte first)\n"
        "  -j, --jobs=N          hash up to N files at once (default: one per CPU)\n"
        "      --impl=FLAVOUR    library to use: auto (default: the fastest the\n"
        "                          processor supports), plain, avx2, kernel,\n"
        "                          kernel-absorb (1280-bit algorithms only), avx512\n"
        "      --libdir=DIR      load the library from DIR instead of ../lib beside\n"
        "                          this program\n"
        "  -v, --verbose         report on standard error which library was loaded\n"
        "\n"
        "The following five options are useful only when verifying checksums:\n"
        "      --ignore-missing  don't fail or report status for missing files\n"
        "      --quiet           don't print OK for each successfully verified file\n"
        "      --status          don't output anything, status code shows success\n"
        "      --strict          exit non-zero for improperly formatted checksum lines\n"
        "  -w, --warn            warn about improperly formatted checksum lines\n"
        "\n"
        "      --help            display this help and exit\n"
        "      --version         output version information and exit\n"
        "\n"
        "When checking, the input should be a former output of this program, made\n"
        "with the same algorithm.  The default mode is to print a line with: digest,\n"
        "a space, a character indicating input mode ('*' for binary, ' ' for text\n"
        "or where binary is insignificant), and name for each FILE.  A name holding\n"
        "a backslash, newline or carriage return is printed with those escaped as\n"
        "\\\\, \\n and \\r, and the line then starts with a backslash.\n"
        "\n"
        "Exit status is 0 when every FILE was hashed, or, with --check, when at\n"
        "least one line was verified and none failed; otherwise 1.\n",
        kProgram);
}

void print_version() {
    std::printf("%s (Vak hash libraries) %s\n", kProgram, VAK_VERSION);
}

// A diagnostic on standard error, after anything already written to
// standard output so that the two stay in order when they are merged.
void warn(const std::string &message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

[[noreturn]] void usage_error(const std::string &message) {
    if (!message.empty()) warn(message);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
    std::exit(EXIT_FAILURE);
}

void write_out(const std::string &s) { std::fwrite(s.data(), 1, s.size(), stdout); }

bool parse_count(const char *text, uint64_t &value) {
    if (*text < '0' || *text > '9') return false;
    errno = 0;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0') return false;
    value = v;
    return true;
}

unsigned cpu_count() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

std::string plural(uint64_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

struct Options {
    const Algorithm *algorithm = nullptr;
    LineStyle style;
    bool mode_given = false;  // -b or -t
    bool text_given = false;  // -t
    bool check = false;
    bool have_bits = false;
    uint64_t bits = 0;
    unsigned jobs = 0;
    Impl impl = Impl::Auto;
    std::string libdir;
    bool verbose = false;
    bool ignore_missing = false;
    bool quiet = false;
    bool status = false;
    bool strict = false;
    bool warn = false;
    std::vector<std::string> files;
};

enum LongOnly {
    kTag = 256,
    kBits,
    kImpl,
    kLibdir,
    kIgnoreMissing,
    kQuiet,
    kStatus,
    kStrict,
    kHelp,
    kVersion,
};

Options parse_options(int argc, char **argv) {
    static const option long_options[] = {
        {"algorithm", required_argument, nullptr, 'a'},
        {"binary", no_argument, nullptr, 'b'},
        {"check", no_argument, nullptr, 'c'},
        {"tag", no_argument, nullptr, kTag},
        {"text", no_argument, nullptr, 't'},
        {"zero", no_argument, nullptr, 'z'},
        {"bits", required_argument, nullptr, kBits},
        {"jobs", required_argument, nullptr, 'j'},
        {"impl", required_argument, nullptr, kImpl},
        {"libdir", required_argument, nullptr, kLibdir},
        {"verbose", no_argument, nullptr, 'v'},
        {"ignore-missing", no_argument, nullptr, kIgnoreMissing},
        {"quiet", no_argument, nullptr, kQuiet},
        {"status", no_argument, nullptr, kStatus},
        {"strict", no_argument, nullptr, kStrict},
        {"warn", no_argument, nullptr, 'w'},
        {"help", no_argument, nullptr, kHelp},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    Options o;
    // getopt names the program after argv[0] in its messages.
    argv[0] = const_cast<char *>(kProgram);
    int c;
    while ((c = getopt_long(argc, argv, "a:bctzj:vw", long_options, nullptr)) != -1) {
        switch (c) {
        case 'a':
            o.algorithm = find_algorithm(optarg);
            if (o.algorithm == nullptr) {
                std::string valid;
                for (const Algorithm &a : algorithms()) valid += std::string("\n  - '") + a.name + "'";
                usage_error(std::string("invalid argument '") + optarg +
                            "' for '--algorithm'\nValid arguments are:" + valid);
            }
            break;
        case 'b':
            o.style.binary = true;
            o.mode_given = true;
            o.text_given = false;
            break;
        case 't':
            o.style.binary = false;
            o.mode_given = true;
            o.text_given = true;
            break;
        case 'c': o.check = true; break;
        case kTag: o.style.tag = true; break;
        case 'z': o.style.zero = true; break;
        case kBits:
            if (!parse_count(optarg, o.bits))
                usage_error(std::string("invalid number of bits: '") + optarg + "'");
            o.have_bits = true;
            break;
        case 'j': {
            uint64_t n = 0;
            if (!parse_count(optarg, n) || n < 1 || n > 4096)
                usage_error(std::string("invalid number of jobs: '") + optarg +
                            "' (1 to 4096)");
            o.jobs = static_cast<unsigned>(n);
            break;
        }
        case kImpl:
            if (!parse_impl(optarg, o.impl))
                usage_error(std::string("invalid argument '") + optarg +
                            "' for '--impl'\nValid arguments are: auto, plain, avx2, kernel, "
                            "kernel-absorb, avx512");
            break;
        case kLibdir: o.libdir = optarg; break;
        case 'v': o.verbose = true; break;
        case kIgnoreMissing: o.ignore_missing = true; break;
        // Like the coreutils programs: the last of --status, --warn and
        // --quiet given wins.
        case kStatus: o.status = true, o.warn = false, o.quiet = false; break;
        case 'w': o.status = false, o.warn = true, o.quiet = false; break;
        case kQuiet: o.status = false, o.warn = false, o.quiet = true; break;
        case kStrict: o.strict = true; break;
        case kHelp: print_help(); std::exit(EXIT_SUCCESS);
        case kVersion: print_version(); std::exit(EXIT_SUCCESS);
        default: usage_error("");
        }
    }
    for (int i = optind; i < argc; ++i) o.files.emplace_back(argv[i]);
    if (o.files.empty()) o.files.emplace_back("-");
    if (o.algorithm == nullptr) o.algorithm = find_algorithm("vak1280-512");

    if (o.check) {
        if (o.style.tag) usage_error("the --tag option is meaningless when verifying checksums");
        if (o.mode_given)
            usage_error("the --binary and --text options are meaningless when verifying checksums");
        if (o.style.zero)
            usage_error("the --zero option is not supported when verifying checksums");
        if (o.have_bits) usage_error("the --bits option is meaningless when verifying checksums");
    } else {
        const char *only_check = o.ignore_missing ? "--ignore-missing"
                                 : o.status       ? "--status"
                                 : o.warn         ? "--warn"
                                 : o.quiet        ? "--quiet"
                                 : o.strict       ? "--strict"
                                                  : nullptr;
        if (only_check)
            usage_error(std::string("the ") + only_check +
                        " option is meaningful only when verifying checksums");
        if (o.style.tag && o.text_given) usage_error("--tag does not support --text mode");
        if (o.have_bits && o.files.size() != 1)
            usage_error("--bits hashes a single input, but " + std::to_string(o.files.size()) +
                        " were given");
    }
    if (o.jobs == 0) o.jobs = cpu_count();
    return o;
}

bool hash_files(const Options &o, const Library &lib) {
    bool ok = true;
    const unsigned jobs = o.files.size() > 1 ? o.jobs : 1;
    Pipeline pipeline(jobs, lib, *o.algorithm, o.have_bits ? &o.bits : nullptr, [&](Task &t) {
        if (!t.outcome.ok) {
            warn(quote(t.path) + ": " + t.outcome.error);
            ok = false;
            return;
        }
        write_out(digest_line(*o.algorithm, t.outcome.digest, t.path, o.style));
    });
    for (const std::string &file : o.files) {
        auto task = std::make_unique<Task>();
        task->path = file;
        pipeline.submit(std::move(task));
    }
    pipeline.drain();
    return ok;
}

bool same_digest(const std::string &expected, const unsigned char *digest, std::size_t n) {
    const std::string actual = hex(digest, n);
    if (expected.size() != actual.size()) return false;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        char e = expected[i];
        if (e >= 'A' && e <= 'F') e = static_cast<char>(e - 'A' + 'a');
        if (e != actual[i]) return false;
    }
    return true;
}

bool check_file(const Options &o, const Library &lib, const std::string &file) {
    const Algorithm &alg = *o.algorithm;
    const bool from_stdin = file == "-";
    const std::string shown = quote(from_stdin ? "standard input" : file);
    std::FILE *in = from_stdin ? stdin : std::fopen(file.c_str(), "r");
    if (in == nullptr) {
        warn(quote(file) + ": " + std::strerror(errno));
        return false;
    }

    uint64_t misformatted = 0, properly = 0, unreadable = 0, mismatched = 0, matched = 0;
    auto print_name = [&](const std::string &name, const char *verdict) {
        if (needs_escape(name)) {
            write_out("\\");
            write_out(escape(name));
        } else {
            write_out(name);
        }
        write_out(std::string(": ") + verdict + "\n");
    };
    Pipeline pipeline(o.jobs, lib, alg, nullptr, [&](Task &t) {
        if (!t.needs_hash) {
            ++misformatted;
            if (o.warn)
                warn(shown + ": " + std::to_string(t.line_number) + ": improperly formatted " +
                     alg.tag + " checksum line");
            return;
        }
        ++properly;
        const Outcome &r = t.outcome;
        if (!r.ok) {
            if (r.missing && o.ignore_missing) return;
            warn(quote(t.check.name) + ": " + r.error);
            ++unreadable;
            if (!o.status) print_name(t.check.name, "FAILED open or read");
            return;
        }
        const bool match = same_digest(t.check.hex, r.digest, static_cast<std::size_t>(alg.bits) / 8);
        ++(match ? matched : mismatched);
        if (o.status) return;
        if (!match) print_name(t.check.name, "FAILED");
        else if (!o.quiet) print_name(t.check.name, "OK");
    });

    char *line = nullptr;
    std::size_t size = 0;
    uint64_t number = 0;
    ssize_t n;
    while ((n = getline(&line, &size, in)) >= 0) {
        ++number;
        std::string_view text(line, static_cast<std::size_t>(n));
        if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        if (!text.empty() && text.front() == '#') continue;
        auto task = std::make_unique<Task>();
        task->line_number = number;
        task->needs_hash = parse_check_line(text, alg, task->check) &&
                           !(from_stdin && task->check.name == "-");
        task->path = task->check.name;
        pipeline.submit(std::move(task));
    }
    const int read_errno = errno;
    const bool read_failed = std::ferror(in);
    std::free(line);
    pipeline.drain();
    if (from_stdin) std::clearerr(in);
    else std::fclose(in);
    if (read_failed) {
        warn(quote(file) + ": " + std::strerror(read_errno));
        return false;
    }

    if (properly == 0) {
        warn(shown + ": no properly formatted checksum lines found");
    } else if (!o.status) {
        if (misformatted)
            warn("WARNING: " + plural(misformatted, "line is", "lines are") + " improperly formatted");
        if (unreadable)
            warn("WARNING: " + plural(unreadable, "listed file", "listed files") + " could not be read");
        if (mismatched)
            warn("WARNING: " + plural(mismatched, "computed checksum", "computed checksums") +
                 " did NOT match");
        if (o.ignore_missing && matched == 0) warn(shown + ": no file was verified");
    }
    return properly > 0 && matched > 0 && mismatched == 0 && unreadable == 0 &&
           (!o.strict || misformatted == 0);
}

int run(int argc, char **argv) {
    const Options o = parse_options(argc, argv);
    std::vector<std::string> notes;
    Library lib;
    try {
        const std::string dir = library_directory(o.libdir);
        lib = load_library(*o.algorithm, o.impl, dir, notes);
    } catch (const Fatal &e) {
        if (o.verbose)
            for (const std::string &n : notes) warn(n);
        warn(e.what());
        return EXIT_FAILURE;
    }
    if (o.verbose)
        for (const std::string &n : notes) warn(n);

    bool ok = true;
    if (o.check) {
        for (const std::string &file : o.files) ok = check_file(o, lib, file) && ok;
    } else {
        ok = hash_files(o, lib);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: write error: %s\n", kProgram, std::strerror(errno));
        return EXIT_FAILURE;
    }
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace
}  // namespace vaksum

int main(int argc, char **argv) {
    try {
        return vaksum::run(argc, argv);
    } catch (const std::exception &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "vaksum: %s\n", e.what());
        return EXIT_FAILURE;
    }
}
