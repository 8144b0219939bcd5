#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace rovanta {

// A filter pattern in the picker's wildcard language: "*" any run, "?" any one character, "#" one
// digit, "[list]" one of the list (ranges like a-z allowed), "[!list]" one not in it; "[]" stands for
// nothing and "[!]" for any one character; everything else compares exactly. A pattern matches a text
// whole, character by character (a character outside the Basic Multilingual Plane counts as one).
//
// The picker filters on every keystroke, so matching never backtracks: it follows every place the
// pattern could have reached at once, and its time grows with pattern length × text length at most,
// whatever the pattern.
class LikePattern
{
public:
    // nullopt for a text that is no pattern: an unclosed bracket, or a range whose ends are reversed.
    static std::optional<LikePattern> parse(const QString& pattern);

    bool matches(const QString& text) const;

private:
    struct Range
    {
        char32_t first;
        char32_t last;
    };
    struct Token
    {
        enum Kind { AnyRun, AnyOne, Digit, Exactly, OneOf, NoneOf } kind;
        char32_t character = 0; // Exactly
        std::vector<Range> ranges {}; // OneOf and NoneOf
        bool accepts(char32_t c) const;
    };

    std::vector<Token> m_tokens;
};

} // namespace rovanta
