/*
 * Parses the small text forms used in the catalogue: integers, sizes, SHA-256 digests and UTC
 * times. It also provides ASCII upper-casing and the list caption. The parsers take no exceptions
 * and have no locale. Each one either accepts the exact shape it expects or gives back its "none"
 * value: def, -1, an empty string or false.
 */
#include "app/Catalogue.h"

#include <QDateTime>
#include <QTimeZone>

#include <cstdint>

namespace qd::app {
namespace {

int HexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

// Length of a hexadecimal prefix at pos ("$", "x", "X", "0x", "0X"), or 0 when there is none.
qsizetype HexPrefixLength(const QString& text, qsizetype pos) {
    // Past the end this returns NUL, so "0" alone is not read as a "0x" prefix and goes to decimal
    // parsing.
    const auto at = [&](qsizetype i) { return i < text.size() ? text.at(i).unicode() : u'\0'; };
    if (at(pos) == u'$' || at(pos) == u'x' || at(pos) == u'X') {
        return 1;
    }
    if (at(pos) == u'0' && (at(pos + 1) == u'x' || at(pos + 1) == u'X')) {
        return 2;
    }
    return 0;
}

// Needs at least one digit, so "$" or "0x" with nothing after it fails and SafeStrToInt returns
// def.
bool ParseHex(const QString& text, qsizetype pos, std::uint32_t& pattern) {
    if (pos >= text.size()) {
        return false;
    }
    std::uint64_t value = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = HexDigit(text.at(pos));
        if (digit < 0) {
            return false;
        }
        value = value * 16 + static_cast<std::uint64_t>(digit);
        // Checked after every digit, so the value never grows past 32 bits. Leading zeros are
        // allowed: "$000000001" passes, while "$100000000" fails at its ninth digit.
        if (value > 0xFFFFFFFFull) {
            return false;
        }
    }
    pattern = static_cast<std::uint32_t>(value);
    return true;
}

bool ParseDecimal(const QString& text, qsizetype pos, bool negative, std::int32_t& result) {
    if (pos >= text.size()) {
        return false;
    }
    // A negative number may reach 2^31, one more than a positive one: "-2147483648" gives
    // INT32_MIN, but "2147483648" fails and gives def.
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    std::int64_t value = 0;
    for (; pos < text.size(); ++pos) {
        const char16_t u = text.at(pos).unicode();
        if (u < u'0' || u > u'9') {
            return false;
        }
        value = value * 10 + (u - u'0');
        if (value > limit) {
            return false;
        }
    }
    result = static_cast<std::int32_t>(negative ? -value : value);
    return true;
}

} // namespace

// Only plain spaces are skipped, and only at the front; a trailing space fails the digit loop and
// gives def.
std::int32_t SafeStrToInt(const QString& text, std::int32_t def) {
    qsizetype pos = 0;
    while (pos < text.size() && text.at(pos) == QLatin1Char(' ')) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text.at(pos) == QLatin1Char('+') || text.at(pos) == QLatin1Char('-'))) {
        negative = text.at(pos) == QLatin1Char('-');
        ++pos;
    }
    // The sign comes before the prefix: "-$1" gives the pattern 1, negated to 0xFFFFFFFF, which is
    // -1.
    if (const qsizetype prefix = HexPrefixLength(text, pos)) {
        std::uint32_t pattern = 0;
        if (!ParseHex(text, pos + prefix, pattern)) {
            return def;
        }
        // A negative sign negates the 32-bit pattern, wrapping like the machine does.
        return static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
    }
    std::int32_t value = 0;
    return ParseDecimal(text, pos, negative, value) ? value : def;
}

std::int64_t ParseBuildSize(const QString& text) {
    // At most 18 digits, so even 999999999999999999 fits in int64 and the loop cannot overflow;
    // "+5", " 5" or "5.0" give -1.
    if (text.isEmpty() || text.size() > 18) {
        return -1;
    }
    std::int64_t value = 0;
    for (const QChar c : text) {
        if (c.unicode() < u'0' || c.unicode() > u'9') {
            return -1;
        }
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

QString ParseSha256(const QString& text) {
    if (text.size() != 64) {
        return {};
    }
    for (const QChar c : text) {
        if (HexDigit(c) < 0) {
            return {};
        }
    }
    // Lower-cases the digest so it compares equal to digests written in lower case.
    return text.toLower();
}

bool ParseCatalogueTime(const QString& text, std::int64_t* secondsSinceEpoch) {
    // 2027-01-31T00:00:00Z: digits everywhere but at the fixed separators.
    static constexpr char16_t kShape[] = u"dddd-dd-ddTdd:dd:ddZ";
    // sizeof counts the terminating NUL, so kLength is 20, the length of the shape text.
    constexpr qsizetype kLength = sizeof kShape / sizeof kShape[0] - 1;
    if (text.size() != kLength) {
        return false;
    }
    for (qsizetype i = 0; i < kLength; ++i) {
        const char16_t u = text.at(i).unicode();
        // A 'd' position must hold an ASCII digit; every other position must match the shape
        // character exactly, so lower-case 't' or 'z' fail.
        if (kShape[i] == u'd' ? (u < u'0' || u > u'9') : u != kShape[i]) {
            return false;
        }
    }
    const auto number = [&](qsizetype pos, qsizetype digits) {
        int value = 0;
        for (qsizetype i = pos; i < pos + digits; ++i) {
            value = value * 10 + (text.at(i).unicode() - u'0');
        }
        return value;
    };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2));
    // The date and time checks reject values that have the right shape but do not exist, such as
    // 2027-02-30, 24:00:00 or a 60th second.
    if (!date.isValid() || !time.isValid()) {
        return false;
    }
    if (secondsSinceEpoch) {
        *secondsSinceEpoch = QDateTime(date, time, QTimeZone::utc()).toSecsSinceEpoch();
    }
    return true;
}

// Unlike a locale-aware upper-casing, this changes only a-z, so non-ASCII letters stay as they
// are.
QString AsciiUpper(const QString& text) {
    QString result = text;
    for (QChar& c : result) {
        if (c.unicode() >= u'a' && c.unicode() <= u'z') {
            c = QChar(c.unicode() - (u'a' - u'A'));
        }
    }
    return result;
}

// Whether the caption says x64 or x32 comes from the caller, not from entry.isX64.
QString BuildCaption(bool is64, const TKAUpdateSW& entry) {
    return QStringLiteral("Quendrel %1 V %2.%3.%4.%5")
        .arg(is64 ? QStringLiteral("x64") : QStringLiteral("x32"))
        .arg(entry.VMajor)
        .arg(entry.VMinor)
        .arg(entry.VRelease)
        .arg(entry.VBuild);
}

} // namespace qd::app
