// SPDX-License-Identifier: MIT OR Apache-2.0
// The text formats: digest lines, their escaping, check-line parsing and the
// quoting of names in messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "algorithm.hpp"

namespace vaksum {

std::string hex(const unsigned char *p, std::size_t n);

// In digest lines, names holding a backslash, newline or carriage return are
// written escaped (\\, \n, \r), and the whole line is then marked by a
// leading backslash.
bool needs_escape(std::string_view name);
std::string escape(std::string_view name);

// A name as a check reports it ("NAME: OK"): as it is, unless it holds a
// newline; then escaped and marked by a leading backslash.
std::string reported_name(std::string_view name);

struct LineStyle {
    bool tag = false;     // "VAK1280-512 (NAME) = HEX"
    bool binary = false;  // "HEX *NAME" instead of "HEX  NAME"
    bool zero = false;    // NUL-terminated and never escaped
    // With --bits: the digest is of the first *bits bits only.  The line is
    // then always tagged, with the count after the tag:
    // "VAK1280-512 BITS=3 (NAME) = HEX", which -c reads and which tools
    // that do not know the tag refuse as improperly formatted.
    const uint64_t *bits = nullptr;
};

// One output line, terminator included.
std::string digest_line(const Algorithm &alg, const unsigned char *digest, std::string_view name,
                        const LineStyle &style);

// A parsed check line: the expected digest in hex and the file name, both
// unescaped.
struct CheckLine {
    std::string hex;
    std::string name;
    bool tagged = false;    // "TAG (NAME) = HEX", which names its algorithm
    bool has_bits = false;  // "TAG BITS=N (NAME) = HEX": the first N bits only
    uint64_t bits = 0;
    // A line of the tagged form whose tag is not a Vak algorithm's
    // ("SHA512 (NAME) = HEX"): the tag; the line is improperly formatted.
    std::string foreign_tag;
    // An untagged line refused only for the length of its digest, which is
    // that of another algorithm: the digest's length in bytes; else 0.
    std::size_t other_digest_bytes = 0;
};

// How untagged lines separate the digest from the name.  Either "HEX  NAME"
// and "HEX *NAME" (a blank, then a mode character), or "HEX NAME" (one blank;
// the name may then start with a space or '*').  The first untagged line of
// a run that is otherwise well formed decides, and lines of the other form
// are improperly formatted from then on, as with sha512sum -c.
enum class UntaggedForm { undecided, mode_character, one_blank };

// Parses one line (without its terminator) in either output format: a tagged
// line of any algorithm, or an untagged line of `untagged` in the form of
// `form` (which the line may decide).  Returns the algorithm of the line, or
// nullptr when it is not properly formatted (out.foreign_tag then names the
// tag of a line tagged with an algorithm vaksum does not have).
const Algorithm *parse_check_line(std::string_view line, const Algorithm &untagged, UntaggedForm &form,
                                  CheckLine &out);

// A name as it appears in a diagnostic: unchanged when it holds only
// ordinary characters, else shell-quoted so that it stays on one line.
std::string quote(std::string_view name);

}  // namespace vaksum
