// SPDX-License-Identifier: MIT OR Apache-2.0
#include "checksum_line.hpp"

#include <cstdint>

namespace vaksum {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Inverse of escape(). A lone backslash at the end or an unknown escape gives false, and out then
// holds only the part decoded so far.
bool unescape(std::string_view in, std::string &out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        if (++i == in.size()) return false;
        switch (in[i]) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return false;
        }
    }
    return true;
}

// True for an empty view, so each caller tests the length as well.
bool all_hex(std::string_view hex) {
    for (char c : hex)
        if (!is_hex_digit(c)) return false;
    return true;
}

// The length must match exactly: a 64-byte digest takes 128 digits. Either letter case passes.
bool valid_hex(std::string_view hex, const Algorithm &alg) {
    return hex.size() == 2 * alg.digest_bytes && all_hex(hex);
}

// The digest length of some algorithm, in hex digits.
bool some_digest_length(std::size_t digits) {
    for (const Algorithm &a : algorithms())
        if (digits == 2 * a.digest_bytes) return true;
    return false;
}

// "TAG (NAME) = HEX", after TAG: the name runs to the last ')'.
bool parse_tagged(std::string_view s, bool escaped, const Algorithm &alg, CheckLine &out) {
    if (s.empty() || s.front() != '(') return false;
    s.remove_prefix(1);
    // Hex digits hold no ')', so the last one closes the name even when the name has its own:
    // "(a(1).txt) = ..." gives "a(1).txt".
    const std::size_t close = s.rfind(')');
    if (close == std::string_view::npos) return false;
    std::string_view name = s.substr(0, close), rest = s.substr(close + 1);
    while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
    if (rest.empty() || rest.front() != '=') return false;
    rest.remove_prefix(1);
    while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
    // Everything left must be digits, so a trailing blank or carriage return refuses the line.
    if (!valid_hex(rest, alg)) return false;
    out.hex = rest;
    out.tagged = true;
    // A bad escape fails here with hex and tagged already set; out is meaningful only when the
    // parse succeeds.
    if (escaped) return unescape(name, out.name);
    out.name = name;
    return true;
}

// "HEX  NAME", "HEX *NAME" or "HEX NAME" (see UntaggedForm): the digest up to
// the first blank, that blank, and the rest, every character of which counts.
bool parse_untagged(std::string_view s, bool escaped, const Algorithm &alg, UntaggedForm &form,
                    CheckLine &out) {
    const std::size_t n = s.find_first_of(" \t");
    if (n == std::string_view::npos || n + 1 == s.size()) return false;
    const std::string_view digits = s.substr(0, n);
    if (!valid_hex(digits, alg)) {
        // Reached with all-hex digits only when the length is wrong for alg: 96 digits, if some
        // algorithm has a 48-byte digest, are reported as 48.
        if (all_hex(digits) && some_digest_length(n)) out.other_digest_bytes = n / 2;
        return false;
    }
    std::string_view name = s.substr(n + 1);
    // A lone ' ' or '*' after the blank is the name itself, not a mode character, since a name has
    // to remain after the mark.
    const bool marked = name.size() > 1 && (name[0] == ' ' || name[0] == '*');
    if (!marked) {
        if (form == UntaggedForm::mode_character) return false;
        form = UntaggedForm::one_blank;
    } else if (form != UntaggedForm::one_blank) {
        // Skipped once one_blank is decided, so the name then keeps its leading space or '*': "HEX
        // *f" names "*f".
        form = UntaggedForm::mode_character;
        name.remove_prefix(1);
    }
    out.hex = digits;
    out.tagged = false;
    if (escaped) return unescape(name, out.name);
    out.name = name;
    return true;
}

// A decimal count of bits that fits in 64 bits.
bool parse_bits(std::string_view digits, uint64_t &bits) {
    uint64_t v = 0;
    for (const char c : digits) {
        // The caller passes only '0' to '9', so this cannot wrap.
        const auto d = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, as the product itself could wrap. With v =
        // 1844674407370955161 a final 5 gives exactly UINT64_MAX and passes; a final 6 lowers the
        // limit to ...160 and is refused.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    bits = v;
    return true;
}

bool is_tag_character(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
           c == '_' || c == '/';
}

// The tag of a line of the tagged form, "TAG (NAME) = DIGEST" (TAG letters,
// digits, '-', '_', '/'), when TAG is no Vak algorithm's in any letter case;
// else empty.
std::string foreign_tag(std::string_view s) {
    std::size_t n = 0;
    while (n < s.size() && is_tag_character(s[n])) ++n;
    // Not a digest of an untagged line, whose name may hold " (" too.
    if (n == 0 || n > 32 || all_hex(s.substr(0, n))) return {};
    const std::string_view tag = s.substr(0, n);
    std::string_view rest = s.substr(n);
    if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const std::size_t close = rest.rfind(')');
    if (rest.empty() || rest.front() != '(' || close == std::string_view::npos) return {};
    rest.remove_prefix(close + 1);
    while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
    if (rest.empty() || rest.front() != '=') return {};
    // A copy, because find_algorithm takes a NUL-terminated string and a view into the line has no
    // terminator of its own.
    const std::string name(tag);
    if (find_algorithm(name.c_str()) != nullptr) return {};
    return name;
}

}  // namespace

std::string hex(const unsigned char *p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// These must be the same characters that escape() rewrites, or digest_line would mark a line
// wrongly.
bool needs_escape(std::string_view name) { return name.find_first_of("\\\n\r") != std::string_view::npos; }

std::string escape(std::string_view name) {
    std::string out;
    for (char c : name) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Once a newline triggers it, backslashes and carriage returns are escaped too; a name holding
// only those is returned as it is.
std::string reported_name(std::string_view name) {
    if (name.find('\n') == std::string_view::npos) return std::string(name);
    std::string out(1, '\\');
    out += escape(name);
    return out;
}

std::string digest_line(const Algorithm &alg, const unsigned char *digest, std::string_view name,
                        const LineStyle &style) {
    // With a NUL terminator a newline in the name cannot end the line, so the name goes out raw.
    const bool escaped = !style.zero && needs_escape(name);
    const std::string shown = escaped ? escape(name) : std::string(name);
    const std::string digits = hex(digest, alg.digest_bytes);
    std::string line = escaped ? "\\" : "";
    // Tested first, so a bit count overrides both tag and binary.
    if (style.bits)
        line += alg.tag + " BITS=" + std::to_string(*style.bits) + " (" + shown + ") = " + digits;
    else if (style.tag)
        line += alg.tag + " (" + shown + ") = " + digits;
    else
        line += digits + (style.binary ? " *" : "  ") + shown;
    // The NUL becomes part of the string, so the line has to be written by its size, not as a C
    // string.
    line += style.zero ? '\0' : '\n';
    return line;
}

// Tags are tried first, then the untagged form, and the foreign tag is looked for only when both
// fail. Fields of out are set but not reset, so each line needs a fresh CheckLine. The result
// points into algorithms() or at untagged itself.
const Algorithm *parse_check_line(std::string_view s, const Algorithm &untagged, UntaggedForm &form,
                                  CheckLine &out) {
    // The line ends at a NUL, as a C string would (and as sha512sum reads it).
    s = s.substr(0, s.find('\0'));
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    bool escaped = false;
    if (!s.empty() && s.front() == '\\') {
        escaped = true;
        s.remove_prefix(1);
    }
    // A tag is followed by " (" or "(", or by " BITS=N (", which no digest
    // or tag holds.
    for (const Algorithm &alg : algorithms()) {
        if (s.substr(0, alg.tag.size()) != alg.tag) continue;
        std::string_view rest = s.substr(alg.tag.size());
        if (rest.substr(0, 6) == " BITS=") {
            rest.remove_prefix(6);
            const std::size_t digits = rest.find_first_not_of("0123456789");
            // Zero means no number after "BITS="; npos means the line ends within the digits. Past
            // this test rest holds at least one more character, which the front() below relies on.
            if (digits == 0 || digits == std::string_view::npos ||
                !parse_bits(rest.substr(0, digits), out.bits))
                return nullptr;
            out.has_bits = true;
            rest.remove_prefix(digits);
            if (rest.front() != ' ') return nullptr;
        }
        if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        if (rest.empty() || rest.front() != '(') continue;
        // Once a known tag is followed by '(' the line is settled: a malformed remainder is
        // refused without trying the untagged form.
        return parse_tagged(rest, escaped, alg, out) ? &alg : nullptr;
    }
    if (parse_untagged(s, escaped, untagged, form, out)) return &untagged;
    out.foreign_tag = foreign_tag(s);
    return nullptr;
}

// Control characters leave the single quotes for a $'...' piece: a, newline, b becomes
// 'a'$'\n''b'. An empty name gives ''.
std::string quote(std::string_view name) {
    static const char ordinary[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./%+,:=@-";
    if (!name.empty() && name.find_first_not_of(ordinary) == std::string_view::npos) return std::string(name);
    std::string out = "'";
    // Unsigned, so that bytes from 0x80 up are not taken for negative values below 0x20; they are
    // copied unchanged.
    for (unsigned char c : name) {
        if (c == '\'') {
            // Closes the quotes, adds an escaped quote and opens them again.
            out += "'\\''";
        } else if (c < 0x20 || c == 0x7f) {
            out += "'$'\\";
            switch (c) {
            case '\n': out += 'n'; break;
            case '\r': out += 'r'; break;
            case '\t': out += 't'; break;
            default:
                // Always three octal digits, so a digit that follows in the name cannot join the
                // escape: 0x1b gives 0, 3, 3.
                out += static_cast<char>('0' + (c >> 6));
                out += static_cast<char>('0' + ((c >> 3) & 7));
                out += static_cast<char>('0' + (c & 7));
            }
            // The first quote ends the $'...' piece, the second reopens the ordinary quotes.
            out += "''";
        } else {
            out += static_cast<char>(c);
        }
    }
    // After a final quote character this leaves an empty pair as well: a' becomes 'a'\''' and is
    // cut to 'a'\'. The size test below keeps the '' of an empty name.
    out += '\'';
    // Drop the empty quotes a trailing escape leaves behind (those before a
    // leading one stay, as coreutils writes them).
    if (out.size() > 2 && out.compare(out.size() - 2, 2, "''") == 0) out.erase(out.size() - 2);
    return out;
}

}  // namespace vaksum
