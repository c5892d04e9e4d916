// Catalogue: the in-memory build catalogue and how it is read from the catalogue document.
// The window owns the table (a fixed array of 501 entries, so entries never move while list rows
// point at their links); these functions fill and describe it.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace qd::xml {
class TXmlNode;
}

// One catalogue entry: a build of the product.
struct TKAUpdateSW {
    QString Link; // address of the installer, exactly as the catalogue writes it
    std::int32_t VMajor = 0;
    std::int32_t VMinor = 0;
    std::int32_t VRelease = 0;
    std::int32_t VBuild = 0;
    bool Demo = false;      // demo edition (true) or full edition (false)
    bool isX64 = false;     // build for x64 processors
    std::int64_t Size = -1; // the installer's length in bytes (attribute Size), -1 when absent
    QString Sha256;         // the installer's SHA-256, 64 lower-case hex digits (attribute Sha256), or empty
};

constexpr int kCatalogueCapacity = 501;
using TKAUpdateSWTable = std::array<TKAUpdateSW, kCatalogueCapacity>;

namespace qd::app {

// The integer value of text, or def when text is empty, malformed or outside 32 bits. Accepts
// leading spaces, a sign, decimal digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X"
// (up to eight significant digits, read as a 32-bit pattern: "$FFFFFFFF" is -1).
std::int32_t SafeStrToInt(const QString& text, std::int32_t def);

// The value of node's attribute, or the empty string when it has none.
QString ReadAttr(const qd::xml::TXmlNode* node, const QString& attrName);

// Letters a-z become A-Z; every other character stays.
QString AsciiUpper(const QString& text);

// The attribute Size: decimal digits only, up to 18 of them; -1 for a value of any other shape.
std::int64_t ParseBuildSize(const QString& text);
// The attribute Sha256: exactly 64 hexadecimal digits of either case, returned in lower case; an empty
// string for a value of any other shape.
QString ParseSha256(const QString& text);
// The attribute Expires: a UTC time of exactly the form 2027-01-31T00:00:00Z (a real date and time of
// day). True and *secondsSinceEpoch set for such a value, false for any other.
bool ParseCatalogueTime(const QString& text, std::int64_t* secondsSinceEpoch = nullptr);

// Reads the catalogue file into table and count: the builds of product software (names compared
// ignoring ASCII case) below the document element "KalvarionUpdater" (exact name). Keeps the first
// 501 editions in catalogue order. A missing file leaves table and count as they were. Errors of the
// XML reader (a file that cannot be opened or read) pass to the caller. When expires is given it
// receives the document element's Expires value when that has the right form, else an empty string.
void FillCatalogueFromXML(const QString& fileName, const QString& software, TKAUpdateSWTable& table,
                          std::int32_t& count, QString* expires = nullptr);
// The same from the catalogue's bytes (the ones whose signature was checked).
void FillCatalogueFromBytes(const QByteArray& bytes, const QString& software, TKAUpdateSWTable& table,
                            std::int32_t& count, QString* expires = nullptr);

// Indices of the entries listed for x64 (is64) or x32 builds of demo (demo) or full editions, in
// table order. With requireIntegrity only entries with both Size and Sha256 are listed.
std::vector<int> ListedEntries(const TKAUpdateSWTable& table, std::int32_t count, bool is64, bool demo,
                               bool requireIntegrity = false);

// The list caption of an entry: "Quendrel x64 V 9.0.3.120".
QString BuildCaption(bool is64, const TKAUpdateSW& entry);

} // namespace qd::app
