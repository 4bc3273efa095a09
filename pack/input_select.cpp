/*
 * Decides which stored names an exclude pattern covers, splits list files into entries and turns a
 * written time into ticks. A pattern is first trimmed and classed as anchored or not, which fixes
 * where in the name matching starts. Matcher then compares pattern and name byte by byte and, at a
 * star, tries the possible continuations through a memo table. The functions share no state
 * between calls, and the parsers return false for input they cannot take.
 */
#include "pack/input_select.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "pack/utf8_path.h"

namespace zup {

namespace {

constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Bytes of the UTF-8 character that starts at text[at] (continuation bytes belong to it).
size_t character_length(const std::string& text, size_t at) {
    // Runs on over the continuation bytes, so '?' or a set consumes a whole accented letter and
    // not its first byte alone.
    size_t end = at + 1;
    while (end < text.size() && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) ++end;
    return end - at;
}

// A set [..] at pattern[p] against the byte c; end gets the index after ']'. False (end = npos)
// when the set is not closed: the '[' is then an ordinary character.
bool set_matches(const std::string& pattern, size_t p, char c, size_t& end) {
    size_t i = p + 1;
    const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negated) ++i;
    bool found = false;
    bool first = true;
    // A ']' in first place is a member, not the end: "[]a]" holds ']' and 'a'.
    for (; i < pattern.size() && (pattern[i] != ']' || first); first = false) {
        const unsigned char low = static_cast<unsigned char>(pattern[i]);
        unsigned char high = low;
        // A '-' just before the closing bracket is an ordinary member, so "[a-]" holds 'a' and
        // '-'.
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            high = static_cast<unsigned char>(pattern[i + 2]);
            i += 3;
        } else {
            ++i;
        }
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= low && u <= high) found = true;
    }
    if (i >= pattern.size()) {
        end = std::string::npos;
        return false;
    }
    end = i + 1;
    // A separator is refused even by a negated set, which keeps "[!a]" within one component.
    return found != negated && !is_separator(c);
}

// Pattern from p against name from n. Results are remembered per (p, n) where a star starts,
// so that many stars cost the product of the lengths, not an exponential search.
class Matcher {
public:
    // Both sides get one extra place because p and n may stand just past the end. -1 marks a pair
    // not tried yet.
    Matcher(const std::string& pattern, const std::string& name)
        : pattern_(pattern), name_(name), memo_((pattern.size() + 1) * (name.size() + 1), -1) {}
    bool match(size_t p, size_t n) {
        // The reference stays good during the recursion: memo_ is never resized, and nested calls
        // have a larger p, so they cannot come back to this cell.
        int8_t& known = memo_[p * (name_.size() + 1) + n];
        if (known < 0) known = match_from(pattern_, p, name_, n, *this) ? 1 : 0;
        return known == 1;
    }

private:
    static bool match_from(const std::string& pattern, size_t p, const std::string& name, size_t n, Matcher& m);
    const std::string& pattern_;
    const std::string& name_;
    std::vector<int8_t> memo_;
};

// Walks plain characters in a loop and hands over to m.match at a star, whose result is final for
// this call.
bool Matcher::match_from(const std::string& pattern, size_t p, const std::string& name, size_t n, Matcher& m) {
    while (p < pattern.size()) {
        const char c = pattern[p];
        if (c == '*') {
            size_t stars = p;
            while (stars < pattern.size() && pattern[stars] == '*') ++stars;
            if (stars - p >= 2) {
                // "**/": none or whole components; "**": anything at all.
                if (stars < pattern.size() && is_separator(pattern[stars])) {
                    if (m.match(stars + 1, n)) return true;
                    for (size_t i = n; i < name.size(); ++i)
                        if (is_separator(name[i]) && m.match(stars + 1, i + 1)) return true;
                    return false;
                }
                for (size_t i = n; i <= name.size(); ++i)
                    if (m.match(stars, i)) return true;
                return false;
            }
            // The rest is tried before the stop is checked, so the star may also end right at a
            // separator or at the end of the name. "*.o" on "a.o" fails at 0 and fits at 1.
            for (size_t i = n;; ++i) {
                if (m.match(stars, i)) return true;
                if (i >= name.size() || is_separator(name[i])) return false;
            }
        }
        // Checked after the stars, because a star can still match nothing at the end of the name.
        if (n >= name.size()) return false;
        if (c == '?') {
            if (is_separator(name[n])) return false;
            n += character_length(name, n);
            ++p;
            continue;
        }
        if (c == '[') {
            size_t end = 0;
            const bool hit = set_matches(pattern, p, name[n], end);
            if (end != std::string::npos) {
                if (!hit) return false;
                n += character_length(name, n);
                p = end;
                continue;
            }
        }
        // Reached also by a '[' without its ']', which is compared literally. Either separator in
        // the pattern fits either one in the name.
        if (is_separator(c) ? !is_separator(name[n]) : c != name[n]) return false;
        ++p;
        ++n;
    }
    // The name must be used up too: "build" does not match "build\x".
    return n == name.size();
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
    // January and February count as the end of the previous year, which puts the leap day last.
    // For 1970-01-01 year becomes 1969, era 4 and year_of_era 369.
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t year_of_era = year - era * 400;
    // Days since 1 March; 1 January gives (153 * 10 + 2) / 5 = 306.
    const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era of 400 years has 146097 days. For 1970-01-01 this is 584388 + 135080 - 719468 = 0.
    return era * 146097 + day_of_era - 719468;
}

// Takes exactly digits digits and moves at past them. On failure at stops at the offending place,
// and value holds what was read so far.
bool read_number(const std::string& text, size_t& at, size_t digits, int64_t& value) {
    value = 0;
    for (size_t k = 0; k < digits; ++k, ++at) {
        if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
        value = value * 10 + (text[at] - '0');
    }
    return true;
}

}  // namespace

bool exclude_pattern_matches(const std::string& pattern, const std::string& stored_name, bool directory) {
    std::string p = pattern;
    while (!p.empty() && is_separator(p.front())) p.erase(p.begin());
    bool folders_only = false;
    // Trailing separators go before the search for inner ones, so "tmp/" still matches a folder
    // tmp at any depth.
    while (!p.empty() && is_separator(p.back())) {
        p.pop_back();
        folders_only = true;
    }
    if (p.empty() || (folders_only && !directory)) return false;
    bool anchored = false;
    for (char c : p) anchored = anchored || is_separator(c);
    if (anchored) return Matcher(p, stored_name).match(0, 0);
    const size_t last = stored_name.find_last_of("\\/");
    // Without a separator in the pattern, matching starts at the last component: at 4 for
    // "a\b\x.o".
    return Matcher(p, stored_name).match(0, last == std::string::npos ? 0 : last + 1);
}

bool read_list_file(const std::string& path, bool comments, std::vector<std::string>& lines, std::string& error) {
    std::string text;
    if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(path_from_utf8(path), std::ios::binary);
        if (!in) {
            error = "cannot read the list file " + path;
            return false;
        }
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) {
            error = "cannot read the list file " + path;
            return false;
        }
    }
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // For a last line without a newline this goes past the size and ends the loop.
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || (comments && line[0] == '#')) continue;
        lines.push_back(line);
    }
    return true;
}

bool parse_fixed_time(const std::string& text, uint64_t& ticks) {
    int64_t seconds = 0;
    size_t at = 0;
    // A bare number is taken as seconds, never as a date, so "2024" is 2024 seconds after 1970.
    const bool digits_only = !text.empty() && text.find_first_not_of("0123456789", text[0] == '@' ? 1 : 0) == std::string::npos;
    if (digits_only) {
        at = text[0] == '@' ? 1 : 0;
        // Twelve digits are the limit that keeps the ticks within 64 bits: 999999999999 seconds
        // come to about 1.01e19 ticks, below 1.84e19.
        if (at >= text.size() || text.size() - at > 12) return false;
        if (!read_number(text, at, text.size() - at, seconds)) return false;
    } else {
        int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        if (!read_number(text, at, 4, year) || at >= text.size() || text[at++] != '-' ||
            !read_number(text, at, 2, month) || at >= text.size() || text[at++] != '-' || !read_number(text, at, 2, day))
            return false;
        if (at < text.size() && (text[at] == ' ' || text[at] == 'T')) {
            ++at;
            if (!read_number(text, at, 2, hour) || at >= text.size() || text[at++] != ':' ||
                !read_number(text, at, 2, minute))
                return false;
            if (at < text.size() && text[at] == ':') {
                ++at;
                if (!read_number(text, at, 2, second)) return false;
            }
        }
        if (at < text.size() && text[at] == 'Z') ++at;
        if (at != text.size()) return false;
        // February gets 29 here; the leap test below turns the day down in ordinary years. The
        // month is checked before it is used as an index.
        static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        if (year < 1601 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
            (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 59)
            return false;
        seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    }
    // Converted to unsigned before multiplying, since the largest accepted values exceed the
    // signed range. The year limit of 1601 keeps the sum from being negative.
    ticks = static_cast<uint64_t>(seconds + kSecondsFrom1601To1970) * 10000000u;
    return true;
}

}  // namespace zup
