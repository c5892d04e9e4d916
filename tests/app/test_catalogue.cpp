// Reading the catalogue document into the table: names, attributes, limits and failures.
#include "app/Catalogue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qd::app;

namespace {

struct Catalogue {
    QTemporaryDir dir;
    std::unique_ptr<TKAUpdateSWTable> table = std::make_unique<TKAUpdateSWTable>();
    std::int32_t count = -1;

    QString Write(const QByteArray& xml) {
        const QString path = dir.filePath(QStringLiteral("Update.xml"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(xml);
        return path;
    }
    void Read(const QByteArray& xml) {
        FillCatalogueFromXML(Write(xml), QStringLiteral("Quendrel"), *table, count);
    }
    const TKAUpdateSW& at(int i) const { return (*table)[static_cast<std::size_t>(i)]; }
};

QByteArray Wrap(const QByteArray& products) {
    return "<KalvarionUpdater>" + products + "</KalvarionUpdater>\r\n";
}

} // namespace

// One table entry is made per edition element, in document order across versions, and each edition
// takes its version's numbers: the first version's two editions become entries 0 and 1, and the
// second version's one edition becomes entry 2.
TEST(CatalogueRead, ReadsEntriesInDocumentOrder) {
    Catalogue c;
    c.Read(Wrap(R"(<Quendrel>
        <V Major="9" Minor="0" Release="3" Build="120">
          <Demo CPU="x64" Link="http://h/a.exe"/><Full CPU="x32" Link="http://h/b.exe"/>
        </V>
        <V Major="8" Minor="1" Release="0" Build="7"><Demo CPU="x32" Link="http://h/c.exe">text</Demo></V>
      </Quendrel>)"));
    // ASSERT rather than EXPECT, so the at() calls below never index past what the reader filled.
    ASSERT_EQ(c.count, 3);
    EXPECT_EQ(c.at(0).Link, QStringLiteral("http://h/a.exe"));
    EXPECT_TRUE(c.at(0).Demo);
    EXPECT_TRUE(c.at(0).isX64);
    EXPECT_EQ(c.at(0).VMajor, 9);
    EXPECT_EQ(c.at(0).VBuild, 120);
    // A Full element leaves Demo false, and CPU "x32" leaves isX64 false.
    EXPECT_FALSE(c.at(1).Demo);
    EXPECT_FALSE(c.at(1).isX64);
    EXPECT_EQ(c.at(1).VRelease, 3);
    EXPECT_EQ(c.at(2).VMajor, 8);
    EXPECT_EQ(c.at(2).VBuild, 7);
    // The third argument selects by isX64 and the fourth by Demo: (true, true) finds the x64 demo
    // at 0, (false, true) the x32 demo at 2, and (false, false) the x32 full build at 1.
    EXPECT_EQ(ListedEntries(*c.table, c.count, true, true), std::vector<int>({0}));
    EXPECT_EQ(ListedEntries(*c.table, c.count, false, true), std::vector<int>({2}));
    EXPECT_EQ(ListedEntries(*c.table, c.count, false, false), std::vector<int>({1}));
}

// The product element name matches in any letter case, but the document element name must match
// exactly. Edition elements are Demo or Full in any case, other names are passed over, and only
// direct children of a version count.
TEST(CatalogueRead, NameRules) {
    struct Case {
        const char* what;
        QByteArray xml;
        int entries;
    };
    const QByteArray edition = R"(<V Major="1"><Demo CPU="x64" Link="l"/></V>)";
    const Case cases[] = {
        {"product in lower case", Wrap("<quendrel>" + edition + "</quendrel>"), 1},
        {"product in upper case", Wrap("<QUENDREL>" + edition + "</QUENDREL>"), 1},
        {"other product", Wrap("<Quendrelx>" + edition + "</Quendrelx>"), 0},
        {"document element in lower case",
         "<kalvarionupdater><Quendrel>" + edition + "</Quendrel></kalvarionupdater>", 0},
        {"editions in any case", Wrap(R"(<Quendrel><V><demo/><DEMO/><full/><fULL/><Trial/></V></Quendrel>)"),
         4},
        {"two products",
         Wrap("<Quendrel>" + edition + "</Quendrel><Other>" + edition + "</Other><Quendrel>" + edition +
              "</Quendrel>"),
         2},
        {"version without editions", Wrap(R"(<Quendrel><V Major="1"/></Quendrel>)"), 0},
        {"text and comment among versions", Wrap("<Quendrel>text<!-- c -->" + edition + "</Quendrel>"), 1},
        {"deeper nesting ignored", Wrap(R"(<Quendrel><V><X><Demo/></X></V></Quendrel>)"), 0},
        {"empty document", "", 0},
        {"declaration only", R"(<?xml version="1.0"?>)", 0},
        {"element after a skipped one", Wrap("<Quendrel><V><Trial/><Demo/></V></Quendrel>"), 1},
    };
    // A fresh fixture per case keeps one case's entries out of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Catalogue cat;
        cat.Read(c.xml);
        // Documents with no root, whether empty or a declaration only, still set count to 0
        // instead of leaving the -1 sentinel.
        EXPECT_EQ(cat.count, c.entries);
    }
}

// Numeric attributes accept a leading space, $ or 0x hexadecimal, and negatives, while trailing
// text, fractions or values outside int32 give 0. Only CPU "x64", in any case and under the exact
// attribute name, sets isX64.
TEST(CatalogueRead, AttributeRules) {
    Catalogue c;
    c.Read(Wrap(R"(<Quendrel>
        <V major="5" Minor=" 7" Release="7 " Build="$1F"><Demo CPU="x64"/></V>
        <V Major="0x1F" Minor="-1" Release="1.5" Build="99999999999"><Demo CPU="X64"/></V>
        <V><Demo CPU="x86"/><Demo CPU="amd64"/><Demo CPU="x32"/><Demo/><Demo cpu="x64"/></V>
      </Quendrel>)"));
    ASSERT_EQ(c.count, 7);
    EXPECT_EQ(c.at(0).VMajor, 0) << "attribute names are case-sensitive";
    EXPECT_EQ(c.at(0).VMinor, 7);
    // A trailing space spoils the whole value, giving 0, though a leading space was accepted just
    // above.
    EXPECT_EQ(c.at(0).VRelease, 0);
    // "$1F" is hexadecimal: 1×16 + 15 = 31, the same as "0x1F" in the next version.
    EXPECT_EQ(c.at(0).VBuild, 31);
    EXPECT_EQ(c.at(1).VMajor, 31);
    EXPECT_EQ(c.at(1).VMinor, -1);
    EXPECT_EQ(c.at(1).VRelease, 0);
    // 99999999999 does not fit in 32 bits, so it reads as 0.
    EXPECT_EQ(c.at(1).VBuild, 0);
    EXPECT_TRUE(c.at(0).isX64);
    EXPECT_TRUE(c.at(1).isX64);
    // Entries 2 to 6 are x86, amd64, x32, no CPU, and a lower-case cpu attribute: none of them is
    // x64, and none has a Link.
    for (int i = 2; i < 7; ++i) {
        EXPECT_FALSE(c.at(i).isX64) << i;
        EXPECT_TRUE(c.at(i).Link.isEmpty());
    }
}

// Of 600 versions, each with one x64 demo, the reader stops after 501 entries, and the ones it
// keeps are the first in document order.
TEST(CatalogueRead, KeepsTheFirst501Editions) {
    QByteArray versions;
    for (int i = 0; i < 600; ++i) {
        // %1 fills both the build number and the link, so entry i can be checked against i.
        versions += QStringLiteral(R"(<V Build="%1"><Demo CPU="x64" Link="l%1"/></V>)").arg(i).toUtf8();
    }
    Catalogue c;
    c.Read(Wrap("<Quendrel>" + versions + "</Quendrel>"));
    ASSERT_EQ(c.count, 501);
    EXPECT_EQ(c.at(500).VBuild, 500);
    EXPECT_EQ(c.at(500).Link, QStringLiteral("l500"));
    // All 501 kept entries are x64 demos, so every one is listed.
    EXPECT_EQ(ListedEntries(*c.table, c.count, true, true).size(), 501u);
}

// A path that does not exist returns without touching count or the entries.
TEST(CatalogueRead, MissingFileLeavesTheTableAlone) {
    Catalogue c;
    // Sentinel values that the reader would have to overwrite if it read anything.
    c.count = 3;
    (*c.table)[0].Link = QStringLiteral("kept");
    FillCatalogueFromXML(c.dir.filePath(QStringLiteral("none.xml")), QStringLiteral("Quendrel"), *c.table,
                         c.count);
    EXPECT_EQ(c.count, 3);
    EXPECT_EQ(c.at(0).Link, QStringLiteral("kept"));
}

// An existing path that cannot be opened as a file throws, and the message begins with the
// reader's fixed text.
TEST(CatalogueRead, UnopenableFileRaisesTheReadersError) {
    Catalogue c;
    const QString path = c.dir.filePath(QStringLiteral("Update.xml"));
    ASSERT_TRUE(QDir().mkdir(path)); // exists, but cannot be read as a file
    try {
        FillCatalogueFromXML(path, QStringLiteral("Quendrel"), *c.table, c.count);
        FAIL() << "no error raised";
    } catch (const std::exception& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith(QStringLiteral("Cannot open file \"")))
            << error.what();
    }
    // The throw comes before count is set, so the -1 sentinel remains.
    EXPECT_EQ(c.count, -1);
}
