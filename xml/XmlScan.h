// XmlScan: the character scans of the XML reader (internal to the unit): blanks, the first of one or
// two characters (SSE2, sixteen characters at a time), the first of a set of stop characters or of a stop
// string, and the decoding of the five entity references. Nothing here owns memory; the functions read
// the text they are given and return positions in it or a new string.
#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qd::xml {

inline bool IsBlank(QChar c) {
    constexpr std::uint64_t blanks = (1ull << u' ') | (1ull << u'\n') | (1ull << u'\r') | (1ull << u'\t');
    const char16_t u = c.unicode();
    return u <= u' ' && ((blanks >> u) & 1) != 0;
}

// True when every character is a space, line feed, carriage return or tab (also for empty text).
inline bool IsAllWhitespace(QStringView text) {
    return std::all_of(text.begin(), text.end(), IsBlank);
}

#if defined(__SSE2__)
// Where the first hit of sixteen characters' comparisons lies (one bit a character), or 0: the two
// halves' results (0 or all ones per character) packed to one byte per character.
inline int HitMask(__m128i low, __m128i high) {
    return _mm_movemask_epi8(_mm_packs_epi16(low, high));
}
#endif

// The first c in [p, end), or end. Sixteen characters at a time where SSE2 is there.
inline const char16_t* FindChar(const char16_t* p, const char16_t* end, char16_t c) {
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(c));
    const auto hits = [&](const char16_t* at) {
        return _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), wanted);
    };
    for (; end - p >= 16; p += 16) {
        if (const int mask = HitMask(hits(p), hits(p + 8)); mask != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
    if (end - p >= 8) {
        if (const int mask = HitMask(hits(p), _mm_setzero_si128()); mask != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 8;
    }
#endif
    while (p < end && *p != c)
        ++p;
    return p;
}

// The first a or b in [p, end), or end.
inline const char16_t* FindEither(const char16_t* p, const char16_t* end, char16_t a, char16_t b) {
#if defined(__SSE2__)
    const __m128i wantedA = _mm_set1_epi16(static_cast<short>(a));
    const __m128i wantedB = _mm_set1_epi16(static_cast<short>(b));
    const auto hits = [&](const char16_t* at) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return _mm_or_si128(_mm_cmpeq_epi16(block, wantedA), _mm_cmpeq_epi16(block, wantedB));
    };
    for (; end - p >= 16; p += 16) {
        if (const int mask = HitMask(hits(p), hits(p + 8)); mask != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
    if (end - p >= 8) {
        if (const int mask = HitMask(hits(p), _mm_setzero_si128()); mask != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 8;
    }
#endif
    while (p < end && *p != a && *p != b)
        ++p;
    return p;
}

// Position of the first of stopChars in text at or after from, or -1. One pass over the text.
inline qsizetype FindAny(QStringView text, qsizetype from, QStringView stopChars) {
    switch (stopChars.size()) {
    case 0:
        return -1;
    case 1: {
        const char16_t* data = text.utf16();
        const char16_t* end = data + text.size();
        const char16_t* found = FindChar(data + from, end, stopChars[0].unicode());
        return found == end ? -1 : found - data;
    }
    case 2: {
        const char16_t* data = text.utf16();
        const char16_t* end = data + text.size();
        const char16_t* found = FindEither(data + from, end, stopChars[0].unicode(), stopChars[1].unicode());
        return found == end ? -1 : found - data;
    }
    default:
        for (qsizetype i = from; i < text.size(); ++i) {
            if (stopChars.contains(text[i]))
                return i;
        }
        return -1;
    }
}

// Position of the first whole occurrence of stop in text at or after from, or -1; from for an empty stop.
inline qsizetype FindString(QStringView text, qsizetype from, QStringView stop) {
    if (stop.isEmpty())
        return from;
    if (text.size() - from < stop.size())
        return -1;
    const char16_t* data = text.utf16();
    const char16_t* last = data + text.size() - stop.size(); // the last place where stop fits
    const char16_t* p = data + from;
    while (p <= last) {
        p = FindChar(p, last + 1, stop[0].unicode());
        if (p > last)
            break;
        if (std::equal(stop.utf16() + 1, stop.utf16() + stop.size(), p + 1))
            return p - data;
        ++p;
    }
    return -1;
}

// The five entity references (&lt; &gt; &quot; &apos; &amp;) decoded; everything else stays.
QString UnescapeView(QStringView text);
// The same, written to out, which has room for text.size() characters; gives the number written.
qsizetype UnescapeInto(QStringView text, char16_t* out);

} // namespace qd::xml
