// Plain rules of the window: integer syntax of the catalogue, the one-tick rule, the rate text,
// the display name, the installer name and the save dialog's suggested name.
#include "app/Catalogue.h"
#include "app/CatalogueAddress.h"
#include "app/InstallText.h"
#include "app/SaveName.h"
#include "app/SelectionRule.h"
#include "controls/SkinCheckListBox.h"

#include <QtTest>

using namespace qd::app;

// Each private slot is one QtTest case, and QtTest runs it once per row of the matching _data
// slot. QFETCH reads the row's columns by the names given to addColumn, so those names and types
// must match exactly.
class TestAppLogic : public QObject {
    Q_OBJECT

private slots:
    void safeStrToInt_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        // No row parses to -77, so a row that expects d shows that SafeStrToInt rejected the text
        // and returned the caller's default, rather than parsing some value.
        const int d = -77; // the default, distinct from every parsed value
        QTest::newRow("plain") << "7" << 7;
        QTest::newRow("leading space") << " 7" << 7;
        QTest::newRow("leading spaces and sign") << "   -12" << -12;
        // Leading spaces are skipped, but nothing may follow the digits. So "7 " falls back to the
        // default even though " 7" gives 7.
        QTest::newRow("trailing space") << "7 " << d;
        QTest::newRow("plus") << "+9" << 9;
        QTest::newRow("minus one") << "-1" << -1;
        QTest::newRow("leading zeros") << "007" << 7;
        // All five hex prefixes are accepted, in either case. For example, "$1F" is 1×16 + 15 =
        // 31.
        QTest::newRow("dollar hex") << "$1F" << 31;
        QTest::newRow("0x hex") << "0x1F" << 31;
        QTest::newRow("0X hex") << "0X1f" << 31;
        QTest::newRow("x hex") << "x1F" << 31;
        QTest::newRow("X hex") << "X1F" << 31;
        QTest::newRow("negative hex") << "-$10" << -16;
        // Hex digits are read as a 32-bit pattern, so they wrap instead of failing. "$FFFFFFFF"
        // becomes -1 and "$80000000" becomes the lowest int. A ninth significant digit
        // ("$100000000" is 2^32) is rejected, while extra leading zeros are allowed.
        QTest::newRow("32-bit pattern") << "$FFFFFFFF" << -1;
        QTest::newRow("high bit pattern") << "$80000000" << int(0x80000000u);
        QTest::newRow("nine hex digits") << "$100000000" << d;
        QTest::newRow("leading zero hex digits") << "$000000001" << 1;
        QTest::newRow("prefix without digits") << "$" << d;
        QTest::newRow("0x without digits") << "0x" << d;
        QTest::newRow("bad hex digit") << "$1G" << d;
        QTest::newRow("decimal fraction") << "1.5" << d;
        QTest::newRow("empty") << "" << d;
        QTest::newRow("spaces only") << "   " << d;
        QTest::newRow("sign only") << "-" << d;
        QTest::newRow("space after sign") << "- 1" << d;
        // Decimal text does not wrap the way hex does. It must fit int exactly, so 2147483647
        // passes and 2147483648 gives the default.
        QTest::newRow("int max") << "2147483647" << 2147483647;
        QTest::newRow("int min") << "-2147483648" << int(-2147483647 - 1);
        QTest::newRow("beyond int max") << "2147483648" << d;
        QTest::newRow("beyond int min") << "-2147483649" << d;
        QTest::newRow("huge") << "99999999999999999999999" << d;
        // Only the space character counts as a leading blank, so a tab is rejected. Only ASCII
        // digits count as digits, so the Arabic-Indic one is rejected too.
        QTest::newRow("tab") << "\t7" << d;
        QTest::newRow("arabic digits") << QString::fromUtf8("\u0661") << d;
    }

    void safeStrToInt() {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(SafeStrToInt(text, -77), expected);
    }

    // Only a to z are upper-cased. ä and ß stay as they are.
    void asciiUpperLeavesOtherLettersAlone() {
        QCOMPARE(AsciiUpper(QString::fromUtf8("quendrel-äß")), QString::fromUtf8("QUENDREL-äß"));
    }

    // The bool picks "x64" or "x32". The second number prints as 0 because only VMajor, VRelease
    // and VBuild are set. A negative major is printed as it is, with no clamping.
    void captionsShowVersionNumbersPlainly() {
        TKAUpdateSW entry;
        entry.VMajor = 9;
        entry.VRelease = 3;
        entry.VBuild = 120;
        QCOMPARE(BuildCaption(true, entry), QStringLiteral("Quendrel x64 V 9.0.3.120"));
        entry.VMajor = -1;
        QCOMPARE(BuildCaption(false, entry), QStringLiteral("Quendrel x32 V -1.0.3.120"));
    }

    // These rows follow ordinary relative URL resolution against the catalogue address. A plain
    // link lands in the catalogue's folder /updates/, and "../" climbs out of it. A leading "/"
    // replaces the whole path, and "//" keeps the scheme but swaps the host. Full http and https
    // links pass through unchanged.
    void linksResolveAgainstTheCatalogueAddress_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("expected");
        const QString host = QStringLiteral("http://updates.example");
        QTest::newRow("relative") << "builds/Setup.exe" << host + "/updates/builds/Setup.exe";
        QTest::newRow("bare name") << "Setup.exe" << host + "/updates/Setup.exe";
        QTest::newRow("parent") << "../builds/Setup.exe" << host + "/builds/Setup.exe";
        QTest::newRow("absolute path") << "/b/Setup.exe" << host + "/b/Setup.exe";
        QTest::newRow("scheme-relative") << "//mirror.example/S.exe"
                                         << "http://mirror.example/S.exe";
        QTest::newRow("absolute http") << "http://other.example/a/S.exe"
                                       << "http://other.example/a/S.exe";
        QTest::newRow("absolute https") << "https://other.example/S.exe"
                                        << "https://other.example/S.exe";
        QTest::newRow("query kept") << "get?file=S.exe" << host + "/updates/get?file=S.exe";
        // The expected result keeps a raw space, so the resolved text is compared without
        // percent-encoding.
        QTest::newRow("space") << "builds/My Setup.exe" << host + "/updates/builds/My Setup.exe";
    }

    void linksResolveAgainstTheCatalogueAddress() {
        QFETCH(QString, link);
        QFETCH(QString, expected);
        QCOMPARE(ResolveLink(link, QStringLiteral("http://updates.example/updates/Quendrel-9-Minor-0.xml")),
                 expected);
    }

    // Rates up to 1000000 are shown as Kb/s, the rate divided by 1024: 512 → 0.50 and 1000000 →
    // 976.56. Above that they are shown as Mb/s, the rate divided by 1000000: 2500000 → 2.50 and
    // 5000000000 → 5000.00.
    void rateSuffix_data() {
        QTest::addColumn<qint64>("rate");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << "C"
                              << "% Downloading [Kb/s 0.00]";
        QTest::newRow("512") << qint64(512) << "C"
                             << "% Downloading [Kb/s 0.50]";
        QTest::newRow("threshold") << qint64(1000000) << "C"
                                   << "% Downloading [Kb/s 976.56]";
        QTest::newRow("above threshold") << qint64(1000001) << "C"
                                         << "% Downloading [Mb/s 1.00]";
        QTest::newRow("2.5 MB") << qint64(2500000) << "C"
                                << "% Downloading [Mb/s 2.50]";
        // The locale sets the decimal separator (a comma for de_DE). No group separator is ever
        // added, even for en_US 5000.00.
        QTest::newRow("comma") << qint64(512) << "de_DE"
                               << "% Downloading [Kb/s 0,50]";
        QTest::newRow("no grouping") << qint64(1000000) << "de_DE"
                                     << "% Downloading [Kb/s 976,56]";
        QTest::newRow("big") << qint64(5000000000) << "en_US"
                             << "% Downloading [Mb/s 5000.00]";
        // A negative rate is not clamped: -2048/1024 prints as -2.00.
        QTest::newRow("negative") << qint64(-2048) << "C"
                                  << "% Downloading [Kb/s -2.00]";
    }

    void rateSuffix() {
        QFETCH(qint64, rate);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        QCOMPARE(RateSuffix(rate, QLocale(locale)), expected);
    }

    // The display name is the text after the last '/', '\' or ':'. The query stays part of it, and
    // a trailing slash gives an empty name. Bidi overrides, isolates, zero-width characters and
    // control characters are removed, while letters of other scripts are kept.
    void displayName_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("expected");
        QTest::newRow("setup") << "http://host/builds/Setup.exe"
                               << "Setup.exe";
        QTest::newRow("trailing slash") << "http://host/builds/"
                                        << "";
        QTest::newRow("backslash") << "http://host/a\\b\\Setup.exe"
                                   << "Setup.exe";
        QTest::newRow("colon") << "ftp:Setup.exe"
                               << "Setup.exe";
        QTest::newRow("query kept") << "http://host/get?f=a.exe"
                                    << "get?f=a.exe";
        QTest::newRow("plain") << "Setup.exe"
                               << "Setup.exe";
        QTest::newRow("right-to-left override")
            << QString::fromUtf8("http://host/Setup\u202Etxt.exe") << "Setuptxt.exe";
        QTest::newRow("zero-width and controls")
            << QString::fromUtf8("http://host/Se\u200Btup\u2066\t.exe\u0007") << "Setup.exe";
        QTest::newRow("other scripts kept")
            << QString::fromUtf8("http://host/Установка.exe") << QString::fromUtf8("Установка.exe");
    }

    void displayName() {
        QFETCH(QString, link);
        QFETCH(QString, expected);
        QCOMPARE(DisplayName(link), expected);
    }

    // The save dialog's suggestion: one harmless file name whatever the link holds.
    void suggestedSaveName_data() {
        // The query and fragment are dropped before the last path segment is taken. That segment
        // is then percent-decoded. Decoded '/', '\' and ':' become '_', invisible and control
        // characters are removed, and leading dots and blanks are stripped. An empty result
        // becomes "Setup.exe", and any other ending gets ".exe" appended.
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("expected");
        const QString b = QStringLiteral("http://host/builds/");
        QTest::newRow("plain") << b + "Setup.exe"
                               << "Setup.exe";
        // The ".exe" ending is recognised whatever its case, so nothing is appended to
        // "SETUP.EXE".
        QTest::newRow("ending in capitals kept") << b + "SETUP.EXE"
                                                 << "SETUP.EXE";
        QTest::newRow("other ending") << b + "install.sh"
                                      << "install.sh.exe";
        QTest::newRow("no ending") << b + "Setup"
                                   << "Setup.exe";
        QTest::newRow("query climbing out") << b + "Setup.exe?/../../.bashrc"
                                            << "Setup.exe";
        QTest::newRow("fragment") << b + "Setup.exe#/../.profile"
                                  << "Setup.exe";
        QTest::newRow("dot file") << b + ".bashrc"
                                  << "bashrc.exe";
        QTest::newRow("dots and blanks first") << b + ". .%20.x.exe"
                                               << "x.exe";
        QTest::newRow("dot") << b + "."
                             << "Setup.exe";
        QTest::newRow("dot dot") << b + ".."
                                 << "Setup.exe";
        QTest::newRow("trailing slash") << b << "Setup.exe";
        QTest::newRow("no path") << "http://host"
                                 << "Setup.exe";
        QTest::newRow("empty") << ""
                               << "Setup.exe";
        QTest::newRow("percent-decoded") << b + "Quendrel%20Setup%209.exe"
                                         << "Quendrel Setup 9.exe";
        QTest::newRow("utf-8") << b + "Install%C3%A9.exe" << QString::fromUtf8("Install\u00e9.exe");
        // Worked example: the segment decodes to "../../.bashrc", and the slashes turn it into
        // ".._.._.bashrc". Stripping the leading dots leaves "_.._.bashrc", and ".exe" is appended
        // because the ending is not .exe.
        QTest::newRow("encoded climbing out") << b + "..%2F..%2F.bashrc"
                                              << "_.._.bashrc.exe";
        QTest::newRow("encoded backslash and colon") << b + "a%5Cb%3Ac.exe"
                                                     << "a_b_c.exe";
        // A raw backslash ends a segment, as '/' does, but an encoded one (%5C) only becomes '_'.
        QTest::newRow("backslash ends a segment") << "http://host\\a\\Setup.exe"
                                                  << "Setup.exe";
        QTest::newRow("relative link") << "builds/Setup.exe"
                                       << "Setup.exe";
        QTest::newRow("right-to-left override") << b + "Setup%E2%80%AEexe.sh"
                                                << "Setupexe.sh.exe";
        QTest::newRow("raw override") << b + QString::fromUtf8("Setup\u202Eexe.sh") << "Setupexe.sh.exe";
        QTest::newRow("isolates and marks") << b + "%E2%81%A6a%E2%80%8F%E2%81%A9b%D8%9C.exe"
                                            << "ab.exe";
        QTest::newRow("controls") << b + "a%0Ab%09c%7F%00%C2%85.exe"
                                  << "abc.exe";
        QTest::newRow("only invisible") << b + "%E2%80%AE%E2%80%8E"
                                        << "Setup.exe";
        // The name is capped at 255 UTF-8 bytes, ".exe" included. So 251 'a' plus ".exe" is
        // exactly 255. Each é takes two bytes, so 125 of them plus ".exe" is 254, and a 126th
        // would make 256.
        QTest::newRow("too long") << b + QString(300, QLatin1Char('a')) + ".exe"
                                  << QString(251, QLatin1Char('a')) + ".exe";
        QTest::newRow("too long, wide letters")
            << b + QString(200, QChar(0x00e9)) << QString(125, QChar(0x00e9)) + ".exe";
    }

    void suggestedSaveName() {
        QFETCH(QString, link);
        QFETCH(QString, expected);
        QCOMPARE(SuggestedSaveName(link), expected);
    }

    // Only the last path segment's extension is replaced with ".exe", or ".exe" is added if it has
    // none. A dot in a folder name is ignored, and with two dots only the last part after a dot
    // changes.
    void installerFileName_data() {
        QTest::addColumn<QString>("reservation");
        QTest::addColumn<QString>("expected");
        QTest::newRow("tmp") << "/t/q/tmpAB12.tmp"
                             << "/t/q/tmpAB12.exe";
        QTest::newRow("no dot") << "/t/q/tmpAB12"
                                << "/t/q/tmpAB12.exe";
        QTest::newRow("dot in folder only") << "/t/q.d/tmpAB12"
                                            << "/t/q.d/tmpAB12.exe";
        QTest::newRow("two dots") << "/t/tmp.a.b"
                                  << "/t/tmp.a.exe";
    }

    void installerFileName() {
        QFETCH(QString, reservation);
        QFETCH(QString, expected);
        QCOMPARE(InstallerFileName(reservation), expected);
    }

    // Each row shows as two characters: X or '.' for ticked or not, then e or d for enabled or
    // disabled. With a limit of 1, a single tick disables every other row, and clearing the ticks
    // enables them all again.
    void limitCheckedKeepsOneTick() {
        TSkinCheckListBox list;
        for (int i = 0; i < 4; ++i) {
            list.AddItem(QStringLiteral("row %1").arg(i), nullptr);
        }
        auto states = [&list] {
            QString s;
            for (int i = 0; i < list.Count(); ++i) {
                s += list.Checked(i) ? QLatin1Char('X') : QLatin1Char('.');
                s += list.ItemEnabled(i) ? QLatin1Char('e') : QLatin1Char('d');
            }
            return s;
        };
        LimitChecked(&list, 1);
        QCOMPARE(states(), QStringLiteral(".e.e.e.e"));
        list.SetChecked(2, true);
        LimitChecked(&list, 1);
        QCOMPARE(states(), QStringLiteral(".d.dXe.d"));
        // With rows 1, 2 and 3 all ticked, LimitChecked leaves only row 1 ticked and enabled.
        list.SetChecked(3, true);
        list.SetChecked(1, true);
        LimitChecked(&list, 1);
        QCOMPARE(states(), QStringLiteral(".dXe.d.d"));
        list.SetChecked(1, false);
        LimitChecked(&list, 1);
        QCOMPARE(states(), QStringLiteral(".e.e.e.e"));
        // An empty list must pass through LimitChecked without error.
        TSkinCheckListBox empty;
        LimitChecked(&empty, 1);
        QCOMPARE(empty.Count(), 0);
    }
};

// QTEST_MAIN makes the application object and runs every slot. The moc include is needed because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestAppLogic)
#include "test_app_logic.moc"
