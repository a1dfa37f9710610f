// SPDX-License-Identifier: MIT OR Apache-2.0
// vaksum: print or check Vak digests, in the manner of the coreutils *sum
// programs.
#include <fcntl.h>
#include <getopt.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "algorithm.hpp"
#include "checksum_line.hpp"
#include "hasher.hpp"
#include "pipeline.hpp"
#include "self_test.hpp"
#include "vak/hash.h"
#include "vak/version.h"

namespace vaksum {
namespace {

constexpr const char *kProgram = "vaksum";
// The names --impl passes to vak_select_implementation: "auto" and the code
// paths libvak lists, comma-separated.
std::string implementations() {
    std::string names = "auto";
    for (size_t i = 0; const char *name = vak_implementation_name(i); ++i) names += std::string(", ") + name;
    return names;
}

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
        "                          (the most significant bit of each byte first);\n"
        "                          the line records N, for --check\n"
        "  -j, --jobs=N          hash up to N files at once (default: one per CPU)\n"
        "      --impl=FLAVOUR    code to hash with: auto (default: the fastest the\n"
        "                          processor supports) or a code path of libvak:\n"
        "                          %s\n"
        "  -v, --verbose         report on standard error which code is used\n"
        "      --self-test       check known answers of every algorithm on every code\n"
        "                          path this processor runs, and exit\n"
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
        "When checking, the input should be a former output of this program; a\n"
        "tagged line is checked with the algorithm it names, an untagged one with\n"
        "the algorithm of -a.  The default mode is to print a line with: digest,\n"
        "a space, a character indicating input mode ('*' for binary, ' ' for text\n"
        "or where binary is insignificant), and name for each FILE.  A name holding\n"
        "a backslash, newline or carriage return is printed with those escaped as\n"
        "\\\\, \\n and \\r, and the line then starts with a backslash.\n"
        "\n"
        "Exit status is 0 when every FILE was hashed, or, with --check, when at\n"
        "least one line was verified and none failed, or, with --self-test, when\n"
        "every known answer matched; otherwise 1.\n",
        kProgram, implementations().substr(6).c_str());
}

void print_version() { std::printf("%s (Vak hash libraries) %s\n", kProgram, VAK_VERSION_STRING); }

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

// Ends the output: 0 when everything written reached standard output, else
// reports the write error and returns 1.
int finish_output() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: write error: %s\n", kProgram, std::strerror(errno));
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

// Keeps descriptors 0, 1 and 2 taken, so that no file the program opens can
// land on one of them and be read as standard input or written as standard
// output.  A closed one is filled with /dev/null opened the wrong way round
// (standard input write-only, the others read-only): a placeholder on which
// every read or write fails with EBADF, as on the closed descriptor.
void reserve_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower descriptors are open, so this one is the lowest free.
        const int wrong_way = fd == STDIN_FILENO ? O_WRONLY : O_RDONLY;
        const int placeholder = ::open("/dev/null", wrong_way | O_NOCTTY);
        if (placeholder != fd) std::_Exit(EXIT_FAILURE);
    }
}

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
    bool verbose = false;
    bool self_test = false;
    bool impl_given = false;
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
    kSelfTest,
    kIgnoreMissing,
    kQuiet,
    kStatus,
    kStrict,
    kHelp,
    kVersion,
};

// VAK_IMPL, when --impl is not given, chooses the code path as --impl
// would, and a value --impl would refuse is an error here too (libvak alone
// ignores it and stays on the automatic choice).
void select_from_environment() {
    const char *name = secure_getenv("VAK_IMPL");
    if (name == nullptr || *name == '\0') return;
    const int rc = vak_select_implementation(name);
    if (rc == VAK_E_IMPLEMENTATION) {
        warn(std::string("invalid VAK_IMPL '") + name + "'\nValid values are: " + implementations());
        std::exit(EXIT_FAILURE);
    }
    if (rc != VAK_OK) {
        warn(std::string("VAK_IMPL=") + name + ": " + vak_strerror(rc));
        std::exit(EXIT_FAILURE);
    }
}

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
        {"verbose", no_argument, nullptr, 'v'},
        {"self-test", no_argument, nullptr, kSelfTest},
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
                for (const Algorithm &a : algorithms()) valid += "\n  - '" + a.name + "'";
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
        // Like the coreutils programs: --tag after -t overrides it, -t after
        // --tag is refused below.
        case kTag: o.style.tag = true, o.text_given = false; break;
        case 'z': o.style.zero = true; break;
        case kBits:
            if (!parse_count(optarg, o.bits))
                usage_error(std::string("invalid number of bits: '") + optarg + "'");
            o.have_bits = true;
            break;
        case 'j': {
            uint64_t n = 0;
            if (!parse_count(optarg, n) || n < 1 || n > 4096)
                usage_error(std::string("invalid number of jobs: '") + optarg + "' (1 to 4096)");
            o.jobs = static_cast<unsigned>(n);
            break;
        }
        case kImpl: {
            o.impl_given = true;
            const int rc = vak_select_implementation(optarg);
            if (rc == VAK_E_IMPLEMENTATION)
                usage_error(std::string("invalid argument '") + optarg +
                            "' for '--impl'\nValid arguments are: " + implementations());
            if (rc != VAK_OK) {
                warn(std::string("--impl ") + optarg + ": " + vak_strerror(rc));
                std::exit(EXIT_FAILURE);
            }
            break;
        }
        case 'v': o.verbose = true; break;
        case kSelfTest: o.self_test = true; break;
        case kIgnoreMissing: o.ignore_missing = true; break;
        // Like the coreutils programs: the last of --status, --warn and
        // --quiet given wins.
        case kStatus: o.status = true, o.warn = false, o.quiet = false; break;
        case 'w': o.status = false, o.warn = true, o.quiet = false; break;
        case kQuiet: o.status = false, o.warn = false, o.quiet = true; break;
        case kStrict: o.strict = true; break;
        case kHelp: print_help(); std::exit(finish_output());
        case kVersion: print_version(); std::exit(finish_output());
        default: usage_error("");
        }
    }
    if (o.self_test && o.check) usage_error("the --self-test option is meaningless with --check");
    if (o.self_test && optind < argc)
        usage_error("--self-test takes no FILE, but " + quote(argv[optind]) +
                    (argc - optind > 1
                         ? " and " + plural(static_cast<uint64_t>(argc - optind - 1), "other", "others")
                         : std::string()) +
                    (argc - optind > 1 ? " were given" : " was given"));
    if (!o.impl_given) select_from_environment();
    for (int i = optind; i < argc; ++i) o.files.emplace_back(argv[i]);
    if (o.files.empty()) o.files.emplace_back("-");
    if (o.algorithm == nullptr) o.algorithm = find_algorithm("vak1280-512");

    if (o.check) {
        if (o.style.tag) usage_error("the --tag option is meaningless when verifying checksums");
        if (o.mode_given)
            usage_error("the --binary and --text options are meaningless when verifying checksums");
        if (o.style.zero) usage_error("the --zero option is not supported when verifying checksums");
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
    // Never more workers than inputs to hash.
    if (!o.check && o.files.size() < o.jobs) o.jobs = static_cast<unsigned>(o.files.size());
    return o;
}

// The code path vak_hash_many takes for batches of small files, which
// follows the one chosen for the algorithm, and how many messages it hashes
// side by side: e.g. "avx512, 8 lanes".
std::string batch_implementation(const Algorithm &alg) {
    const std::size_t lanes = vak_hash_many_lanes(alg.id);
    return std::string(vak_implementation(alg.id)) + ", " + std::to_string(lanes) +
           (lanes == 1 ? " lane" : " lanes");
}

// With -v: names, once per algorithm, the code path libvak uses for it, for
// files hashed one at a time and, when there may be any, for batches.
class ImplementationReport {
public:
    ImplementationReport(bool verbose, bool batches) : verbose_(verbose), batches_(batches) {}
    void note(const Algorithm &alg) {
        if (!verbose_ || done_[alg.id]) return;
        done_[alg.id] = true;
        std::string line = alg.name + ": implementation " + vak_implementation(alg.id);
        if (batches_) line += ", batches " + batch_implementation(alg);
        warn(line);
    }

private:
    bool verbose_, batches_;
    bool done_[VAK1536_1024 + 1] = {};
};

bool hash_files(const Options &o) {
    bool ok = true;
    LineStyle style = o.style;
    if (o.have_bits) style.bits = &o.bits;
    Pipeline pipeline(o.jobs, o.have_bits ? &o.bits : nullptr, [&](Task &t) {
        if (!t.outcome.ok) {
            warn(quote(t.path) + ": " + t.outcome.error);
            ok = false;
            return;
        }
        write_out(digest_line(*o.algorithm, t.outcome.digest, t.path, style));
        std::fflush(stdout);
    });
    for (const std::string &file : o.files) {
        auto task = std::make_unique<Task>();
        task->path = file;
        task->algorithm = o.algorithm;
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

// What the check files of one run share.
struct CheckRun {
    UntaggedForm form = UntaggedForm::undecided;
    uint64_t untagged_failures = 0;  // untagged lines whose digest did not match
    uint64_t untagged_matches = 0;   // and those whose digest matched
    // The first untagged line that did not match: its name and digest.
    std::string failed_name, failed_hex;
    // Untagged lines refused for a digest of another algorithm's length, by
    // that length in bytes.
    std::map<std::size_t, uint64_t> other_lengths;
};

// Checks the lines of one check file.
bool check_file(const Options &o, const std::string &file, ImplementationReport &report, CheckRun &run) {
    const Algorithm &untagged = *o.algorithm;
    const bool from_stdin = file == "-";
    const std::string shown = quote(from_stdin ? "standard input" : file);
    std::FILE *in = from_stdin ? stdin : std::fopen(file.c_str(), "r");
    if (in == nullptr) {
        warn(quote(file) + ": " + std::strerror(errno));
        return false;
    }

    uint64_t misformatted = 0, properly = 0, unreadable = 0, mismatched = 0, matched = 0;
    auto print_name = [&](const std::string &name, const char *verdict) {
        write_out(reported_name(name) + ": " + verdict + "\n");
        std::fflush(stdout);
    };
    std::vector<std::string> foreign_tags;  // in the order they first appear
    // For the lines of a bit count, hashed one at a time as they are consumed.
    Hasher here([](void *) {});
    Pipeline pipeline(o.jobs, nullptr, [&](Task &t) {
        if (t.algorithm == nullptr) {
            ++misformatted;
            const std::string &tag = t.check.foreign_tag;
            if (!tag.empty() &&
                std::find(foreign_tags.begin(), foreign_tags.end(), tag) == foreign_tags.end())
                foreign_tags.push_back(tag);
            if (o.warn)
                warn(shown + ": " + std::to_string(t.line_number) + ": improperly formatted " + untagged.tag +
                     " checksum line");
            return;
        }
        ++properly;
        if (!t.needs_hash) t.outcome = here.hash_path(t.path, *t.algorithm, &t.check.bits);
        const Outcome &r = t.outcome;
        if (!r.ok) {
            if (r.missing && o.ignore_missing) return;
            warn(quote(t.check.name) + ": " + r.error);
            ++unreadable;
            if (!o.status) print_name(t.check.name, "FAILED open or read");
            return;
        }
        const bool match = same_digest(t.check.hex, r.digest, t.algorithm->digest_bytes);
        ++(match ? matched : mismatched);
        if (!t.check.tagged) {
            ++(match ? run.untagged_matches : run.untagged_failures);
            if (!match && run.failed_name.empty()) {
                run.failed_name = t.check.name;
                run.failed_hex = t.check.hex;
            }
        }
        if (o.status) return;
        if (!match)
            print_name(t.check.name, "FAILED");
        else if (!o.quiet)
            print_name(t.check.name, "OK");
    });

    // Lines from a pipe or a terminal may be slow to come: the lines before
    // are then handed out and reported without waiting for the next one.
    struct stat st;
    const bool slow_input = ::fstat(fileno(in), &st) != 0 || !S_ISREG(st.st_mode);
    char *line = nullptr;
    std::size_t size = 0;
    uint64_t number = 0;
    ssize_t n;
    for (;;) {
        if (slow_input) pipeline.flush();
        if ((n = getline(&line, &size, in)) < 0) break;
        ++number;
        std::string_view text(line, static_cast<std::size_t>(n));
        if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        // Check files written on other systems end their lines with CRLF;
        // a carriage return in a name is always written escaped.
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (text.empty() || text.front() == '#') continue;
        auto task = std::make_unique<Task>();
        task->line_number = number;
        task->algorithm = parse_check_line(text, untagged, run.form, task->check);
        if (task->check.other_digest_bytes != 0) ++run.other_lengths[task->check.other_digest_bytes];
        if (from_stdin && task->check.name == "-") task->algorithm = nullptr;
        // A line of a bit count is hashed when consumed, not by the workers.
        task->needs_hash = task->algorithm != nullptr && !task->check.has_bits;
        task->path = task->check.name;
        if (task->algorithm != nullptr) report.note(*task->algorithm);
        pipeline.submit(std::move(task));
    }
    const int read_errno = errno;
    const bool read_failed = std::ferror(in);
    std::free(line);
    pipeline.drain();
    if (from_stdin)
        std::clearerr(in);
    else
        std::fclose(in);
    if (read_failed) {
        warn(quote(file) + ": " + std::strerror(read_errno));
        return false;
    }

    if (!o.status)
        for (const std::string &tag : foreign_tags) warn(shown + ": " + tag + " is not a Vak algorithm");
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

// "a or b": the algorithms whose digests have n bytes, other than `except`.
std::string algorithms_of_length(std::size_t n, const Algorithm &except) {
    std::string names;
    for (const Algorithm &a : algorithms())
        if (a.digest_bytes == n && a.id != except.id) names += (names.empty() ? "" : " or ") + a.name;
    return names;
}

// Untagged lines do not say which algorithm made them.  When none of them
// matched, -a may be the cause: if the first that failed matches under
// another algorithm of its digest length, name that one; if some had
// digests of another length, say which algorithms make those.  When any
// matched, -a was right and says nothing about the others (a changed file,
// or a file made by some other program, is no reason to change it).
void note_untagged_mismatches(const Options &o, const CheckRun &run) {
    if (run.untagged_matches != 0) return;
    const Algorithm &a = *o.algorithm;
    const std::string checked = "NOTE: untagged lines were checked with -a " + a.name + "; ";
    if (run.untagged_failures != 0 && run.failed_name != "-") {
        Hasher hasher([](void *) {});
        for (const Algorithm &other : algorithms()) {
            if (other.id == a.id || other.digest_bytes != a.digest_bytes) continue;
            const Outcome r = hasher.hash_path(run.failed_name, other, nullptr);
            if (r.ok && same_digest(run.failed_hex, r.digest, other.digest_bytes))
                warn(checked + "sums made with " + other.name + " need -a " + other.name);
        }
    }
    for (const auto &[bytes, lines] : run.other_lengths)
        warn(checked + std::to_string(lines) + (lines == 1 ? " line holds a " : " lines hold ") +
             std::to_string(bytes) + (lines == 1 ? "-byte digest" : "-byte digests") + ", as " +
             algorithms_of_length(bytes, a) + " make");
}

int run(int argc, char **argv) {
    const Options o = parse_options(argc, argv);
    if (o.self_test) {
        const bool passed = self_test();
        if (finish_output() != EXIT_SUCCESS) return EXIT_FAILURE;
        return passed ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    // --bits hashes a single input, never in a batch.
    ImplementationReport report(o.verbose, !o.have_bits);
    report.note(*o.algorithm);
    bool ok = true;
    if (o.check) {
        CheckRun run;
        for (const std::string &file : o.files) ok = check_file(o, file, report, run) && ok;
        if (!o.status) note_untagged_mismatches(o, run);
    } else {
        ok = hash_files(o);
    }
    if (finish_output() != EXIT_SUCCESS) return EXIT_FAILURE;
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace
}  // namespace vaksum

int main(int argc, char **argv) {
    vaksum::reserve_standard_descriptors();
    try {
        return vaksum::run(argc, argv);
    } catch (const std::exception &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "vaksum: %s\n", e.what());
        return EXIT_FAILURE;
    }
}
