// The catalogue's integrity attributes: the syntax of Size, Sha256 and Expires, how they are read
// into the table, and which builds are listed when they are required.
#include "app/Catalogue.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace qd::app;

namespace {

// A well-formed 64-digit lower-case hexadecimal value, used wherever a valid Sha256 attribute is
// needed.
const char* const kHash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// A size is only ASCII decimal digits, leading zeros allowed, up to 18 of them. Anything else, the
// empty text included, gives -1.
TEST(CatalogueAttributes, SizeSyntax) {
    struct Case {
        const char* text;
        std::int64_t value;
    };
    const Case cases[] = {
        {"0", 0},
        {"6000000", 6000000},
        {"007", 7},
        {"999999999999999999", 999999999999999999},
        {"1000000000000000000", -1}, // 19 digits
        {"", -1},
        {" 1", -1},
        {"1 ", -1},
        {"+1", -1},
        {"-1", -1},
        {"1e3", -1},
        {"1.0", -1},
        {"1,000", -1},
        {"0x10", -1},
        {"$10", -1},
        {"\xd9\xa1", -1}, // ARABIC-INDIC DIGIT ONE
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseBuildSize(QString::fromUtf8(c.text)), c.value) << c.text;
    }
}

// A hash is exactly 64 ASCII hexadecimal digits in any case, returned in lower case. Any other
// text, the null string included, gives an empty string.
TEST(CatalogueAttributes, Sha256Syntax) {
    const QString lower = QString::fromLatin1(kHash);
    struct Case {
        QString text;
        QString value;
    };
    const Case cases[] = {
        {lower, lower},
        {lower.toUpper(), lower},
        {lower.left(32).toUpper() + lower.mid(32), lower},
        {lower.left(63), {}},
        {lower + QLatin1Char('0'), {}},
        {lower.left(63) + QLatin1Char('g'), {}},
        {QLatin1Char(' ') + lower.left(63), {}},
        {lower.left(63) + QLatin1Char(' '), {}},
        {QStringLiteral("0x") + lower.left(62), {}},
        {lower.left(63) + QChar(0xFF10), {}}, // FULLWIDTH DIGIT ZERO
        {QString(), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseSha256(c.text), c.value) << c.text.toStdString();
    }
}

// Only the form YYYY-MM-DDTHH:MM:SSZ with capital T and Z is accepted, and it must name a real
// calendar moment. That rules out hour 24, second 60, a day past the month's end, a leap day in a
// common year, a fraction, an offset and surrounding space. The result counts seconds from the
// Unix epoch.
TEST(CatalogueAttributes, ExpiresSyntax) {
    struct Case {
        const char* text;
        bool valid;
        std::int64_t seconds;
    };
    const Case cases[] = {
        {"2027-01-31T00:00:00Z", true, 1801353600},
        {"1970-01-01T00:00:00Z", true, 0},
        {"2024-02-29T23:59:59Z", true, 1709251199},
        {"9999-12-31T23:59:59Z", true, 253402300799},
        {"2023-02-29T00:00:00Z", false, 0},
        {"2027-13-01T00:00:00Z", false, 0},
        {"2027-00-01T00:00:00Z", false, 0},
        {"2027-01-32T00:00:00Z", false, 0},
        {"2027-04-31T00:00:00Z", false, 0},
        {"2027-01-31T24:00:00Z", false, 0},
        {"2027-01-31T00:60:00Z", false, 0},
        {"2027-01-31T23:59:60Z", false, 0},
        {"2027-01-31t00:00:00Z", false, 0},
        {"2027-01-31T00:00:00z", false, 0},
        {"2027-01-31 00:00:00Z", false, 0},
        {"2027-01-31T00:00:00", false, 0},
        {"2027-01-31T00:00:00+00:00", false, 0},
        {"2027-01-31T00:00:00.000Z", false, 0},
        {"2027-1-31T00:00:00Z", false, 0},
        {"27-01-31T00:00:00Z", false, 0},
        {" 2027-01-31T00:00:00Z", false, 0},
        {"2027-01-31T00:00:00Z ", false, 0},
        {"2027-01-31", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        // Preset to -7 so the check below shows that a rejected text leaves the out-value
        // untouched.
        std::int64_t seconds = -7;
        EXPECT_EQ(ParseCatalogueTime(QString::fromLatin1(c.text), &seconds), c.valid) << c.text;
        EXPECT_EQ(seconds, c.valid ? c.seconds : -7) << c.text;
        // The overload without an out-pointer must give the same verdict.
        EXPECT_EQ(ParseCatalogueTime(QString::fromLatin1(c.text)), c.valid) << c.text;
    }
}

// Fixture for reading from a file or from memory. expires starts as a non-empty marker, so a test
// can see that the reader overwrote it.
struct Read {
    QTemporaryDir dir;
    std::unique_ptr<TKAUpdateSWTable> table = std::make_unique<TKAUpdateSWTable>();
    std::int32_t count = -1;
    QString expires = QStringLiteral("untouched");

    void FromFile(const QByteArray& xml) {
        const QString path = dir.filePath(QStringLiteral("Update.xml"));
        QFile file(path);
        // ASSERT in this void helper ends only the helper, so the read is skipped when the file
        // cannot be made.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(xml);
        // Closing flushes the bytes before the reader opens the same path.
        file.close();
        FillCatalogueFromXML(path, QStringLiteral("Quendrel"), *table, count, &expires);
    }
    void FromBytes(const QByteArray& xml) {
        FillCatalogueFromBytes(xml, QStringLiteral("Quendrel"), *table, count, &expires);
    }
    const TKAUpdateSW& at(int i) const { return (*table)[static_cast<std::size_t>(i)]; }
};

// Builds a document with an XML declaration, the given root attributes (callers supply the leading
// space), and one product version with Major 9 holding the given editions.
QByteArray Catalogue(const QByteArray& rootAttributes, const QByteArray& editions) {
    return "<?xml version=\"1.0\"?>\n<KalvarionUpdater" + rootAttributes + "><Quendrel><V Major=\"9\">" +
           editions + "</V></Quendrel></KalvarionUpdater>\n";
}

// Both entry points give identical results. The first edition's size and upper-case hash are
// taken, the second's malformed "-5" and "abc" read as absent, and the third, with neither
// attribute, gets the same absent values.
TEST(CatalogueAttributes, AreReadIntoTheTableFromAFileOrFromBytes) {
    const QByteArray xml = Catalogue(R"( Expires="2027-01-31T00:00:00Z")",
                                     QByteArray(R"(<Demo CPU="x64" Link="a" Size="6000000" Sha256=")") +
                                         QByteArray(kHash).toUpper() + R"("/>)" +
                                         R"(<Demo CPU="x64" Link="b" Size="-5" Sha256="abc"/>)" +
                                         R"(<Demo CPU="x64" Link="c"/>)");
    for (const bool fromFile : {true, false}) {
        SCOPED_TRACE(fromFile ? "file" : "bytes");
        Read r;
        if (fromFile) {
            r.FromFile(xml);
        } else {
            r.FromBytes(xml);
        }
        ASSERT_EQ(r.count, 3);
        EXPECT_EQ(r.expires, QStringLiteral("2027-01-31T00:00:00Z"));
        EXPECT_EQ(r.at(0).Size, 6000000);
        // An upper-case hash in the document is stored in lower case in the table.
        EXPECT_EQ(r.at(0).Sha256, QString::fromLatin1(kHash));
        EXPECT_EQ(r.at(1).Size, -1);
        EXPECT_EQ(r.at(1).Sha256, QString());
        EXPECT_EQ(r.at(2).Size, -1);
        EXPECT_EQ(r.at(2).Sha256, QString());
        EXPECT_EQ(r.at(2).Link, QStringLiteral("c"));
    }
}

// Expires counts only as the exact attribute name on the document root, in the full timestamp
// form. A date alone, a lower-case name, the attribute on a product element, or another root all
// leave expires empty.
TEST(CatalogueAttributes, ExpiresOfAnyOtherShapeOrPlaceIsAbsent) {
    const QByteArray edition = R"(<Demo CPU="x64" Link="a"/>)";
    for (const QByteArray& xml :
         {Catalogue("", edition), Catalogue(R"( Expires="2027-01-31")", edition),
          Catalogue(R"( expires="2027-01-31T00:00:00Z")", edition),
          QByteArray(R"(<KalvarionUpdater><Quendrel Expires="2027-01-31T00:00:00Z"/></KalvarionUpdater>)"),
          QByteArray(R"(<Other Expires="2027-01-31T00:00:00Z"/>)")}) {
        Read r;
        r.FromBytes(xml);
        // Empty rather than the marker, so the reader clears the field whenever it finds no valid
        // Expires.
        EXPECT_EQ(r.expires, QString()) << xml.constData();
    }
}

// Reading again into the same table resets Size and Sha256 on entries the new document leaves
// without them, so values from the earlier read do not survive.
TEST(CatalogueAttributes, AReadReplacesTheFieldsOfEarlierEntries) {
    Read r;
    r.FromBytes(
        Catalogue("", QByteArray(R"(<Demo CPU="x64" Link="a" Size="10" Sha256=")") + kHash + R"("/>)"));
    ASSERT_EQ(r.count, 1);
    r.FromBytes(Catalogue("", R"(<Demo CPU="x64" Link="a"/>)"));
    ASSERT_EQ(r.count, 1);
    EXPECT_EQ(r.at(0).Size, -1);
    EXPECT_EQ(r.at(0).Sha256, QString());
}

// With the fifth argument true, only entries carrying both a valid Size and a valid Sha256 are
// listed; false and the default list all five. A Size of 0 still counts as present, so entry 4
// stays.
TEST(CatalogueAttributes, RequiredIntegrityListsOnlyBuildsWithSizeAndSha256) {
    Read r;
    r.FromBytes(Catalogue("", QByteArray(R"(<Demo CPU="x64" Link="both" Size="10" Sha256=")") + kHash +
                                  R"("/>)" + R"(<Demo CPU="x64" Link="size" Size="10"/>)" +
                                  R"(<Demo CPU="x64" Link="hash" Sha256=")" + kHash + R"("/>)" +
                                  R"(<Demo CPU="x64" Link="none"/>)" +
                                  R"(<Demo CPU="x64" Link="empty" Size="0" Sha256=")" + kHash + R"("/>)"));
    ASSERT_EQ(r.count, 5);
    EXPECT_EQ(ListedEntries(*r.table, r.count, true, true), std::vector<int>({0, 1, 2, 3, 4}));
    EXPECT_EQ(ListedEntries(*r.table, r.count, true, true, false), std::vector<int>({0, 1, 2, 3, 4}));
    EXPECT_EQ(ListedEntries(*r.table, r.count, true, true, true), std::vector<int>({0, 4}));
}

} // namespace
