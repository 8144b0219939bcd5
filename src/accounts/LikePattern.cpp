#include "accounts/LikePattern.h"

#include <QList>

#include <algorithm>

namespace rovanta {

bool LikePattern::Token::accepts(char32_t c) const
{
    switch (kind) {
    case AnyRun:
    case AnyOne:
        return true;
    case Digit:
        // ASCII digits only: the table writes its numbers so ("15مايو"), and the filter never took others.
        return c >= U'0' && c <= U'9';
    case Exactly:
        return c == character;
    case OneOf:
    case NoneOf: {
        const bool listed
            = std::any_of(ranges.begin(), ranges.end(), [c](const Range& r) { return c >= r.first && c <= r.last; });
        return listed == (kind == OneOf);
    }
    }
    return false;
}

std::optional<LikePattern> LikePattern::parse(const QString& pattern)
{
    const QList<uint> p = pattern.toUcs4();
    LikePattern parsed;
    for (qsizetype i = 0; i < p.size(); ++i) {
        const char32_t c = p.at(i);
        if (c == U'*') {
            // A run of stars is one star: fewer states, same texts.
            if (parsed.m_tokens.empty() || parsed.m_tokens.back().kind != Token::AnyRun)
                parsed.m_tokens.push_back({ Token::AnyRun });
        } else if (c == U'?') {
            parsed.m_tokens.push_back({ Token::AnyOne });
        } else if (c == U'#') {
            parsed.m_tokens.push_back({ Token::Digit });
        } else if (c == U'[') {
            // The list ends at the first "]": a "]" cannot be listed.
            const auto close = std::find(p.begin() + i + 1, p.end(), uint(U']'));
            if (close == p.end())
                return std::nullopt;
            qsizetype k = i + 1;
            const qsizetype end = close - p.begin();
            const bool negated = k < end && p.at(k) == U'!';
            if (negated)
                ++k;
            if (k == end) {
                // "[]" stands for nothing; "[!]" for any one character.
                if (negated)
                    parsed.m_tokens.push_back({ Token::AnyOne });
            } else {
                Token set { negated ? Token::NoneOf : Token::OneOf };
                while (k < end) {
                    // A hyphen between two characters makes a range; first or last in the list it is itself.
                    if (k + 2 < end && p.at(k + 1) == U'-') {
                        if (p.at(k) > p.at(k + 2))
                            return std::nullopt;
                        set.ranges.push_back({ p.at(k), p.at(k + 2) });
                        k += 3;
                    } else {
                        set.ranges.push_back({ p.at(k), p.at(k) });
                        ++k;
                    }
                }
                parsed.m_tokens.push_back(std::move(set));
            }
            i = end;
        } else {
            Token exactly { Token::Exactly };
            exactly.character = c;
            parsed.m_tokens.push_back(std::move(exactly));
        }
    }
    return parsed;
}

bool LikePattern::matches(const QString& text) const
{
    // reached[s]: the first s tokens can have matched the text read so far. A star also lets the token
    // after it start where the star itself starts, which `close` adds.
    const size_t count = m_tokens.size();
    std::vector<char> reached(count + 1, 0);
    std::vector<char> next(count + 1, 0);
    const auto close = [this, count](std::vector<char>& states) {
        for (size_t s = 0; s < count; ++s) {
            if (states[s] && m_tokens[s].kind == Token::AnyRun)
                states[s + 1] = 1;
        }
    };
    reached[0] = 1;
    close(reached);
    for (const uint c : text.toUcs4()) {
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        for (size_t s = 0; s < count; ++s) {
            if (!reached[s] || !m_tokens[s].accepts(c))
                continue;
            // A star takes the character and stays; any other token takes it and moves on.
            next[m_tokens[s].kind == Token::AnyRun ? s : s + 1] = 1;
            any = true;
        }
        if (!any)
            return false;
        close(next);
        reached.swap(next);
    }
    return reached[count] != 0;
}

} // namespace rovanta
