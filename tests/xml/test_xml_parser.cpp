// Loading: decoding, the text reader, and the tolerant parser's rules for every kind of markup.
#include "platform/FileStreams.h"
#include "platform/SystemError.h"
#include "xml/XmlDoc.h"
#include "xml/XmlDump.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qd::xml;

namespace {

// Loads bytes into doc through a memory stream.
void LoadBytes(TXmlDoc& doc, const QByteArray& bytes, int bufferSize = 4096) {
    // QBuffer takes a non-const QByteArray pointer, so the bytes are copied into a local that
    // lives until LoadFromStream returns; bufferSize goes straight through, and the tests pass 128
    // to force many block refills.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    doc.LoadFromStream(&buffer, bufferSize);
}

// The dump lines of the nodes only (no Header/DocumentElement/Encoding lines), "|"-separated.
std::string Tree(const TXmlDoc& doc) {
    // Node lines come before the trailer, so collecting stops at the first "Header " line or blank
    // line. Each kept line is trimmed of its indentation and ends with "|", so "<a/>" gives "#0
    // document name=\"\" text=\"\"|#1 element name=\"a\" text=\"\"|".
    QList<QByteArray> lines = DumpDocument(doc).split('\n');
    QByteArray result;
    for (const QByteArray& line : lines) {
        if (line.startsWith("Header ") || line.isEmpty())
            break;
        result += line.trimmed() + "|";
    }
    return result.toStdString();
}

std::string TreeOf(const char* xml, TXmlOptions extra = {}) {
    TXmlDoc doc;
    // The extra bits are ORed onto the document's defaults, so a case can only switch options on:
    // 1 << doPreserveWhiteSpace adds whitespace keeping and leaves the other defaults as they
    // were.
    doc.Options = TXmlOptions::FromBits(doc.Options.Bits() | extra.Bits());
    LoadBytes(doc, xml);
    return Tree(doc);
}

QByteArray Utf16(const QString& text, bool littleEndian) {
    // The byte-order mark comes first, then each UTF-16 code unit as two bytes in the chosen
    // order, so U+20AC becomes AC 20 little-endian or 20 AC big-endian. Characters above U+FFFF
    // are already surrogate pairs inside QString and come out as two units.
    QByteArray bytes = littleEndian ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
    for (QChar c : text) {
        const char lo = static_cast<char>(c.unicode() & 0xFF);
        const char hi = static_cast<char>(c.unicode() >> 8);
        bytes += littleEndian ? lo : hi;
        bytes += littleEndian ? hi : lo;
    }
    return bytes;
}

// A sequential device that hands out at most chunk bytes per read.
class TrickleDevice : public QIODevice {
public:
    // The device opens itself, so the reader gets a ready device; being sequential, it offers no
    // size and no seeking.
    TrickleDevice(QByteArray data, qint64 chunk) : FData(std::move(data)), FChunk(chunk) {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* out, qint64 max) override {
        // Each read returns the smallest of the request, the chunk and what is left: with chunk 7
        // and 10 bytes left, a 4096-byte request gets 7, then 3, then 0 at the end.
        const qint64 n = std::min({max, FChunk, static_cast<qint64>(FData.size()) - FPos});
        std::memcpy(out, FData.constData() + FPos, static_cast<size_t>(n));
        FPos += n;
        return n;
    }
    // The device is read-only, so any write fails with -1.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray FData;
    qint64 FChunk;
    qint64 FPos = 0;
};

// Each case's name becomes its test name; extraOptions holds option bits already shifted into
// place and is ORed onto the defaults by TreeOf.
struct TreeCase {
    const char* name;
    const char* xml;
    const char* tree;
    std::uint8_t extraOptions = 0;
};

// With this overload gtest prints a failing case by its name instead of dumping the struct's
// bytes.
void PrintTo(const TreeCase& c, std::ostream* os) {
    *os << c.name;
}

class XmlParserTree : public testing::TestWithParam<TreeCase> {};

} // namespace

// The input is streamed on failure because several cases differ only in their options.
TEST_P(XmlParserTree, BuildsTheExpectedTree) {
    const TreeCase& c = GetParam();
    EXPECT_EQ(TreeOf(c.xml, TXmlOptions::FromBits(c.extraOptions)), c.tree) << c.xml;
}

// Together these cases pin down the tolerant rules. Text before the first child is unescaped into
// the element, while later text becomes an escaped text node. An unquoted value takes the next
// quoted one. A tag name ends only at a space, so a tab or line break joins it. Any end tag closes
// the open element whatever its name. A lowercase doctype is an element. Data ending inside any
// construct still yields its node.
static const TreeCase kTreeCases[] = {
    {"EmptyInput", "", "#0 document name=\"\" text=\"\"|"},
    {"ElementTextIsUnescaped", "<a>x &amp; y</a>",
     "#0 document name=\"\" text=\"\"|#1 element name=\"a\" text=\"x & y\"|"},
    {"TextAfterChildStaysEscaped", "<a><b/>x &amp; y</a>",
     "#0 document name=\"\" text=\"\"|#1 element name=\"a\" text=\"\"|#2 element name=\"b\" text=\"\"|"
     "#3 text name=\"\" text=\"x &amp; y\"|"},
    {"WhitespaceTextDropped", "<a>  </a>",
     "#0 document name=\"\" text=\"\"|#1 element name=\"a\" text=\"\"|"},
    {"WhitespaceTextPreserved", "<a>  </a>",
     "#0 document name=\"\" text=\"\"|#1 element name=\"a\" text=\"  \"|", 1 << doPreserveWhiteSpace},
    {"WhitespaceNodesPreserved", "<a><b/> \r\n</a>\n",
     "#0 document name=\"\" text=\"\"|#1 element name=\"a\" text=\"\"|#2 element name=\"b\" text=\"\"|"
     "#3 text name=\"\" text=\" \\r\\n\"|#4 text name=\"\" text=\"\\n\"|",
     1 << doPreserveWhiteSpace},
    {"ThreeLineElement", "<r>\r\n  <b/>\r\n</r>\r\n",
     "#0 document name=\"\" text=\"\"|#1 element name=\"r\" text=\"\"|#2 element name=\"b\" text=\"\"|"},
    {"SurroundingWhitespaceKept", "<a> x </a>",
     "#0 document name=\"\" text=\"\"|#1 element name=\"a\" text=\" x \"|"},
    {"EntitiesDecodedInOrder", "<a>&lt;&gt;&quot;&apos;&amp;lt;&#65;&unknown; & lone</a>",
     "#0 document name=\"\" text=\"\"|#1 element name=\"a\" text=\"<>\\\"'&lt;&#65;&unknown; & lone\"|"},
    {"AttributeForms", "<a x=\"1\" y='2' z w = \"&amp;3\"/>",
     "#0 document name=\"\" text=\"\"|#1 element name=\"a\" text=\"\" @\"x\"=\"1\" @\"y\"=\"2\" @\"z\" "
     "@\"w\"=\"&3\"|"},
    {"UnquotedValueTakesNextQuoted", "<a x=1 y=\"2\">",
     "#0 document name=\"\" text=\"\"|#1 element name=\"a\" text=\"\" @\"x\"=\"2\"|"},
    {"UnquotedValuesWithoutQuote", "<a x=1 y=2>",
     "#0 document name=\"\" text=\"\"|#1 element name=\"a\" text=\"\" @\"x\"=\"\"|"},
    {"DuplicateAndUnclosedValue", "<a k=\"1\" k=\"2 >",
     "#0 document name=\"\" text=\"\"|#1 element name=\"a\" text=\"\" @\"k\"=\"1\" @\"k\"=\"2 \"|"},
    {"QuotedGreaterThanEndsTag", "<a k=\"x>y\">",
     "#0 document name=\"\" text=\"\"|#1 element name=\"a\" text=\"y\\\">\" @\"k\"=\"x\"|"},
    {"NameEndsOnlyAtSpace", "<a\r\n x=\"1\"/>",
     "#0 document name=\"\" text=\"\"|#1 element name=\"a\\r\\n\" text=\"\" @\"x\"=\"1\"|"},
    {"LineBreakBeforeAttributes", "<a\r\nx=\"1\"/>",
     "#0 document name=\"\" text=\"\"|#1 element name=\"a\\r\\nx=\\\"1\\\"\" text=\"\"|"},
    {"TabInTagMakesNameLong", "<a\tx=\"1\"/>",
     "#0 document name=\"\" text=\"\"|#1 element name=\"a\\tx=\\\"1\\\"\" text=\"\"|"},
    {"EndTagClosesWhateverIsOpen", "<a></b><c/>",
     "#0 document name=\"\" text=\"\"|#1 element name=\"a\" text=\"\"|#2 element name=\"c\" text=\"\"|"},
    {"UnclosedElementsStayOpen", "<a><b></a>",
     "#0 document name=\"\" text=\"\"|#1 element name=\"a\" text=\"\"|#2 element name=\"b\" text=\"\"|"},
    {"CommentKeepsDoubleDash", "<!--a--b-->",
     "#0 document name=\"\" text=\"\"|#1 comment name=\"\" text=\"a--b\"|"},
    {"CDataKeepsMarkup", "<![CDATA[a<b]]>",
     "#0 document name=\"\" text=\"\"|#1 cdata name=\"\" text=\"a<b\"|"},
    {"DocTypeWithInternalSubset", "<!DOCTYPE r [<!ELEMENT r ANY>]><r/>",
     "#0 document name=\"\" text=\"\"|#1 doctype name=\"\" text=\" r [<!ELEMENT r ANY>]\"|#2 element "
     "name=\"r\" text=\"\"|"},
    {"DocTypeSimple", "<!DOCTYPE r><r/>",
     "#0 document name=\"\" text=\"\"|#1 doctype name=\"\" text=\" r\"|#2 element name=\"r\" text=\"\"|"},
    {"LowerCaseDoctypeIsAnElement", "<!doctype r><r/>",
     "#0 document name=\"\" text=\"\"|#1 element name=\"!doctype\" text=\"\" @\"r\"|#2 element name=\"r\" "
     "text=\"\"|"},
    {"ProcessingInstructionRaw", "<?pi x=\"1\"?>",
     "#0 document name=\"\" text=\"\"|#1 pi name=\"pi\" text=\"pi x=\\\"1\\\"\"|"},
    {"ProcessingInstructionParsed", "<?pi x=\"1\"?>",
     "#0 document name=\"\" text=\"\"|#1 pi name=\"pi\" text=\"\" @\"x\"=\"1\"|",
     1 << doParseProcessingInstr},
    {"InstructionInsideElement", "<a><?pi?><b/></a>",
     "#0 document name=\"\" text=\"\"|#1 element name=\"a\" text=\"\"|#2 pi name=\"pi\" text=\"pi\"|#3 "
     "element name=\"b\" text=\"\"|"},
    {"SlashInstructionIsPlainInstruction", "<a><?/x?><b/></a><c/>",
     "#0 document name=\"\" text=\"\"|#1 element name=\"a\" text=\"\"|#2 pi name=\"/x\" text=\"/x\"|"
     "#3 element name=\"b\" text=\"\"|#4 element name=\"c\" text=\"\"|"},
    {"SlashInstructionAtTopLevel", "<?/x y?><r/>",
     "#0 document name=\"\" text=\"\"|#1 pi name=\"/x\" text=\"/x y\"|#2 element name=\"r\" text=\"\"|"},
    {"EndOfDataInsideComment", "<a><!-- open",
     "#0 document name=\"\" text=\"\"|#1 element name=\"a\" text=\"\"|#2 comment name=\"\" text=\" open\"|"},
    {"EndOfDataInsideCData", "<![CDATA[x]]",
     "#0 document name=\"\" text=\"\"|#1 cdata name=\"\" text=\"x]]\"|"},
    {"EndOfDataInsideInstruction", "<?pi x",
     "#0 document name=\"\" text=\"\"|#1 pi name=\"pi\" text=\"pi x\"|"},
    {"EndOfDataInsideDocType", "<!DOCTYPE r [x",
     "#0 document name=\"\" text=\"\"|#1 doctype name=\"\" text=\" r [x]\"|"},
    {"EndOfDataInsideTag", "<a b=\"1",
     "#0 document name=\"\" text=\"\"|#1 element name=\"a\" text=\"\" @\"b\"=\"1\"|"},
    {"LoneLessThanAtEnd", "<a/>x<",
     "#0 document name=\"\" text=\"\"|#1 element name=\"a\" text=\"\"|#2 text name=\"\" text=\"x\"|"},
    {"BangTagIsElement", "<!x/><!y>",
     "#0 document name=\"\" text=\"\"|#1 element name=\"!x\" text=\"\"|#2 element name=\"!y\" text=\"\"|"},
    {"EmptyTagNames", "<></>< />",
     "#0 document name=\"\" text=\"\"|#1 element name=\"\" text=\"\"|#2 element name=\"\" text=\"\"|"},
    {"ControlCharacterInText", "<a>\x01</a>",
     "#0 document name=\"\" text=\"\"|#1 element name=\"a\" text=\"\\u0001\"|"},
};

// gtest needs unique, identifier-like test names, and the case names provide them.
INSTANTIATE_TEST_SUITE_P(Cases, XmlParserTree, testing::ValuesIn(kTreeCases),
                         [](const testing::TestParamInfo<TreeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(XmlParser, DocumentElementIsTheFirstCompletedTopLevelElement) {
    struct Case {
        const char* xml;
        const char* documentElement; // name, or nullptr for none
    };
    // An element counts only once it is completed at the top level, so "<a><b></a>" and "<a>" have
    // none. A stray top-level end tag does not stop the search, so "</x><r/>" still finds r.
    const Case cases[] = {
        {"<r/>", "r"},           {"<?xml version=\"1.0\"?><!--c--><r><a/></r><s/>", "r"},
        {"<a><b></a>", nullptr}, {"<a>", nullptr},
        {"</x><r/>", "r"}, // an end tag at the top level is not the document element
        {"</x>", nullptr},       {"", nullptr},
    };
    for (const Case& c : cases) {
        TXmlDoc doc;
        LoadBytes(doc, c.xml);
        if (c.documentElement) {
            ASSERT_NE(doc.DocumentElement(), nullptr) << c.xml;
            EXPECT_EQ(doc.DocumentElement()->Name, c.documentElement) << c.xml;
            EXPECT_EQ(doc.DocumentElement()->NodeType, ntElement);
        } else {
            EXPECT_EQ(doc.DocumentElement(), nullptr) << c.xml;
        }
        // The child list's parent is the document node after every load, empty input included.
        EXPECT_EQ(doc.ChildNodes()->Parent->NodeType, ntDocument) << c.xml;
    }
}

TEST(XmlParser, CatalogueLoadsAndIsSearchable) {
    // The UTF-8 mark, the declaration and the CRLF line breaks all come from a real catalogue
    // file; the whitespace between elements is dropped because whitespace keeping is off by
    // default.
    const char* xml = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                      "<KalvarionUpdater>\r\n"
                      "  <Quendrel>\r\n"
                      "    <Version Major=\"9\" Minor=\"0\" Release=\"1\" Build=\"1234\">\r\n"
                      "      <Demo CPU=\"x64\" Link=\"http://h/q.exe?a=1&amp;b=2\"/>\r\n"
                      "    </Version>\r\n"
                      "  </Quendrel>\r\n"
                      "</KalvarionUpdater>\r\n";
    TXmlDoc doc;
    LoadBytes(doc, xml);
    // The two nodes are the declaration and the root element; the CRLF after the declaration makes
    // no node either.
    EXPECT_EQ(doc.ChildNodes()->Count(), 2); // the trailing line break makes no node
    TXmlNode* root = doc.ChildNodes()->FindNode("KalvarionUpdater", {ntElement});
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root, doc.DocumentElement());
    ASSERT_EQ(root->ChildNodes->Count(), 1);
    // The version element is reached through the root's only child, then that child's first child.
    TXmlNode* version = root->ChildNodes->Get(0)->ChildNodes->Get(0);
    EXPECT_EQ(version->Name, "Version");
    EXPECT_EQ(version->Attributes("Build"), "1234");
    // Attribute names match case-sensitively, so "build" is not "Build".
    EXPECT_FALSE(version->HasAttribute("build"));
    TXmlNode* demo = version->ChildNodes->Get(0);
    // Attribute values come back unescaped: &amp; in the link turns into a plain ampersand.
    EXPECT_EQ(demo->GetAttr("Link"), "http://h/q.exe?a=1&b=2");
    EXPECT_EQ(doc.Header()->Name, "xml");
}

TEST(XmlParser, ByteOrderMarks) {
    // The é in the attribute and the € in the text are multi-byte in UTF-8 and single code units
    // in UTF-16, so each encoding path gets exercised.
    const QString xml = QString::fromUtf8("<r a=\"\xC3\xA9\">\xE2\x82\xAC</r>");
    const std::string expected =
        "#0 document name=\"\" text=\"\"|#1 element name=\"r\" text=\"\\u20AC\" @\"a\"=\"\\u00E9\"|";
    struct Case {
        const char* name;
        QByteArray bytes;
        bool cleared;
        bool loadsCorrectly;
    };
    // UTF-8 loads the same whether the document is new or cleared. The UTF-16 marks are honoured
    // only after Clear; a new document given UTF-16LE bytes does not produce the expected tree.
    const Case cases[] = {
        {"utf8 new", xml.toUtf8(), false, true},
        {"utf8 bom new", "\xEF\xBB\xBF" + xml.toUtf8(), false, true},
        {"utf8 cleared", xml.toUtf8(), true, true},
        {"utf8 bom cleared", "\xEF\xBB\xBF" + xml.toUtf8(), true, true},
        {"utf16le cleared", Utf16(xml, true), true, true},
        {"utf16be cleared", Utf16(xml, false), true, true},
        {"utf16le new", Utf16(xml, true), false, false},
    };
    for (const Case& c : cases) {
        TXmlDoc doc;
        if (c.cleared)
            doc.Clear();
        // A 128-byte block means the marks and the first characters are decoded from a refilled
        // buffer rather than from one whole read.
        LoadBytes(doc, c.bytes, 128);
        if (c.loadsCorrectly)
            EXPECT_EQ(Tree(doc), expected) << c.name;
        else
            EXPECT_NE(Tree(doc), expected) << c.name;
    }
}

TEST(XmlParser, CharactersSplitBetweenBlocksDecodeWhole) {
    // 1-, 2-, 3- and 4-byte UTF-8 sequences repeated so that block boundaries fall everywhere.
    QString text;
    // Each repetition is "a", é, € and U+1D11E, which is 1+2+3+4 = 10 bytes in UTF-8 and 1+1+1+2 =
    // 5 units (10 bytes) in UTF-16. Since 10 does not divide 128, block ends land inside
    // characters and inside surrogate pairs.
    for (int i = 0; i < 300; ++i)
        text += QString::fromUtf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E");
    const QString xml = "<r k=\"" + text + "\">" + text + "<!--" + text + "--></r>";
    for (const bool utf16 : {false, true}) {
        // Chunk 1 splits every multi-byte character across reads, 7 splits them at shifting
        // points, and 4096 fills a whole 128-byte block in one read.
        for (const qint64 chunk : {qint64(1), qint64(7), qint64(4096)}) {
            TXmlDoc doc;
            // Clear is needed here for the UTF-16 mark to be honoured, as the byte-order-mark test
            // shows.
            doc.Clear();
            TrickleDevice device(utf16 ? Utf16(xml, true) : xml.toUtf8(), chunk);
            doc.LoadFromStream(&device, 128);
            TXmlNode* r = doc.DocumentElement();
            ASSERT_NE(r, nullptr);
            // The element text, the attribute and the comment must each come back as the whole
            // 3000-byte string, so no character may be lost or doubled at a boundary.
            EXPECT_EQ(r->Text, text) << utf16 << chunk;
            EXPECT_EQ(r->GetAttr("k"), text);
            ASSERT_EQ(r->ChildNodes->Count(), 1);
            EXPECT_EQ(r->ChildNodes->Get(0)->Text, text);
        }
    }
}

TEST(XmlParser, TruncatedOrInvalidBytesBecomeReplacementCharacters) {
    TXmlDoc doc;
    // The lone 0xFF and the truncated two-byte start of € at the very end each decode to one
    // U+FFFD. The trailing one becomes a top-level text node after a.
    LoadBytes(doc, "<a>\xFF</a>\xE2\x82");
    EXPECT_EQ(Tree(doc),
              "#0 document name=\"\" text=\"\"|#1 element name=\"a\" text=\"\\uFFFD\"|#2 text name=\"\" "
              "text=\"\\uFFFD\"|");
}

TEST(XmlParser, DeclarationEncodingDecidesTheNextLoad) {
    TXmlDoc doc;
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\xE9</a>";
    // The declaration's encoding applies only to the next load, so 0xE9 is still read as UTF-8
    // here. On its own it is invalid UTF-8 and becomes U+FFFD.
    LoadBytes(doc, xml);
    EXPECT_EQ(doc.Encoding(), "windows-1252");
    ASSERT_NE(doc.Header(), nullptr);
    EXPECT_EQ(doc.Header()->NodeType, ntXmlDecl);
    EXPECT_EQ(doc.DocumentElement()->Text, QString(QChar::ReplacementCharacter)); // still read as UTF-8
    // The second load of the same bytes uses windows-1252, which was remembered from the first
    // load's declaration, so 0xE9 becomes é.
    LoadBytes(doc, xml);
    EXPECT_EQ(doc.DocumentElement()->Text, QString(QChar(0xE9))); // now with the single-byte code page
    // Every "xml" instruction becomes the header; the last one read wins.
    LoadBytes(doc, "<?XML version=\"1\"?><r/><?xml version=\"2\"?>");
    // Both instructions become declarations: the uppercase "XML" one stays first in the list, but
    // Version and Header follow the later one, the third child.
    EXPECT_EQ(doc.Version(), "2");
    EXPECT_EQ(doc.Header(), doc.ChildNodes()->Get(2));
    EXPECT_EQ(doc.ChildNodes()->Get(0)->NodeType, ntXmlDecl);
    // A load replaces everything, the header included.
    LoadBytes(doc, "<r/>");
    // Loading bytes without a declaration leaves no header and an empty encoding.
    EXPECT_EQ(doc.Header(), nullptr);
    EXPECT_EQ(doc.Encoding(), "");
}

TEST(XmlParser, TextPropertyParsesString) {
    TXmlDoc doc;
    // SetText parses a QString directly, so no byte decoding is involved and é arrives as one
    // character.
    doc.SetText(QString::fromUtf8("<r>\xC3\xA9</r>"));
    EXPECT_EQ(doc.DocumentElement()->Text, QString(QChar(0xE9)));
    doc.SetXml("<s/>");
    EXPECT_EQ(doc.DocumentElement()->Name, "s");
}

TEST(XmlParser, LongConstructsAcrossManyBlocksLoadInLinearTime) {
    // With a 128-byte buffer these constructs span tens of thousands of refills; a reader that moved
    // its buffer on every consumption or rescanned from the start would take minutes here.
    const int n = 2'000'000;
    const QByteArray longText(n, 'x');
    // The long attribute, text, comment and instruction each span about 15,600 refills of a
    // 128-byte block.
    QByteArray xml =
        "<r a=\"" + longText + "\">" + longText + "<!--" + longText + "--><?p " + longText + "?>";
    QByteArray attributes;
    for (int i = 0; i < 200'000; ++i)
        attributes += " b";
    // The 200,000 valueless attributes stress the attribute list, and the 2,000,000 trailing
    // spaces are whitespace-only text that must be dropped.
    xml += "<many" + attributes + "/>" + QByteArray(n, ' ') + "</r>";
    TXmlDoc doc;
    LoadBytes(doc, xml, 128);
    TXmlNode* r = doc.DocumentElement();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Text.size(), n);
    EXPECT_EQ(r->GetAttr("a").size(), n);
    // The three children are the comment, the instruction and many; the trailing spaces make no
    // node.
    ASSERT_EQ(r->ChildNodes->Count(), 3);
    EXPECT_EQ(r->ChildNodes->Get(0)->Text.size(), n);
    // The raw instruction text keeps its name and the following space, "p " plus the body, hence n
    // + 2.
    EXPECT_EQ(r->ChildNodes->Get(1)->Text.size(), n + 2);
    EXPECT_EQ(r->ChildNodes->Get(2)->AttributeList->Count(), 200'000);
}

TEST(XmlParser, DeepNestingLoadsWritesAndFrees) {
    constexpr int depth = 1'000'000;
    QByteArray xml;
    // The reservation covers the whole input: 3 bytes per "<a>" plus 4 per "</a>".
    xml.reserve(depth * 7);
    for (int i = 0; i < depth; ++i)
        xml += "<a>";
    for (int i = 0; i < depth; ++i)
        xml += "</a>";
    auto doc = std::make_unique<TXmlDoc>();
    doc->Clear();
    LoadBytes(*doc, xml);
    ASSERT_NE(doc->DocumentElement(), nullptr);
    int levels = 0;
    // Following LastChild from the root must pass through exactly depth elements, which shows
    // every level was nested under the one before it.
    for (TXmlNode* n = doc->DocumentElement(); n; n = n->LastChild())
        ++levels;
    EXPECT_EQ(levels, depth);

    // Compact output has no line breaks or indentation, so the written length can be compared with
    // the input.
    doc->Options.Include(doCompact);
    const QString written = doc->Text();
    // Only the innermost "<a></a>" (7 characters) is written as "<a/>" (4), which leaves 3
    // characters fewer.
    EXPECT_EQ(written.size(), xml.size() - 3); // the innermost element is written as <a/>
    EXPECT_TRUE(written.startsWith("<a><a>"));
    // The innermost element starts after depth - 1 opening tags of 3 characters each.
    EXPECT_TRUE(written.mid(3 * (depth - 1), 8) == "<a/></a>");
    EXPECT_TRUE(written.endsWith("</a></a>"));
    // The million-level tree is destroyed explicitly here, so freeing it runs inside the test.
    doc.reset();
}

TEST(XmlParser, StreamReaderReadsUpToStops) {
    QByteArray bytes = "ab-->cd>ef?gh";
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // A one-character block makes every read cross a refill.
    TXmlStreamReader reader(&buffer, TXmlStreamReader::TEncoding::Utf8, false, 1);
    // FirstChar only peeks: the next read still returns "ab".
    EXPECT_EQ(reader.FirstChar(), "a");
    // A miss consumes nothing, and "ab" does not match "AB".
    EXPECT_FALSE(reader.IsUppercaseText(u"AB"));
    // With etoStopString the whole "-->" is the stop, and etoDeleteStopChar consumes it, leaving
    // "cd>ef?gh".
    EXPECT_EQ(reader.ReadText(u"-->", {etoDeleteStopChar, etoStopString}), "ab");
    // Without etoDeleteStopChar the stop character stays unread, as the next FirstChar shows.
    EXPECT_EQ(reader.ReadText(u">", {}), "cd");
    EXPECT_EQ(reader.FirstChar(), ">");
    reader.IncCharPos(1);
    // A match consumes the text: after "ef" the next read starts at "?".
    EXPECT_TRUE(reader.IsUppercaseText(u"ef"));
    // Without etoStopString, "x?" is a set of stop characters; '?' comes first and is consumed,
    // giving an empty result.
    EXPECT_EQ(reader.ReadText(u"x?", {etoDeleteStopChar}), "");
    // An empty stop set reads to the end of the stream.
    EXPECT_EQ(reader.ReadText(u"", {}), "gh");
    EXPECT_TRUE(reader.EndOfStream());
    EXPECT_EQ(reader.FirstChar(), "");
    // Skipping past the end leaves the reader at its end, where reads return "".
    reader.IncCharPos(5);
    EXPECT_EQ(reader.ReadText(u"<", {}), "");
}

TEST(XmlParser, ParseAttributesAndUnescape) {
    TXmlDoc doc;
    TXmlAttributeList list;
    // Leading spaces and the tab are skipped. The single-quoted value keeps its double quote. A
    // lone "=" makes an attribute with an empty name and value 2, and b gets no value.
    doc.ParseAttributes("  \t a = 'x\"y' = \"2\" b", &list);
    ASSERT_EQ(list.Count(), 3);
    // AsString writes each attribute after a space, re-escapes the double quote as &quot; and
    // writes a valueless attribute as its name alone.
    EXPECT_EQ(list.AsString(), " a=\"x&quot;y\" =\"2\" b");
    // Unescaping is a single pass: &amp;lt; stops at &lt;, and the uppercase &AMP;, numeric
    // references and a bare & are left alone.
    EXPECT_EQ(TXmlDoc::Unescape("&amp;lt;&AMP;&#65;&"), "&lt;&AMP;&#65;&");
}

TEST(XmlParser, UnescapeDecodesLikeFiveReplaceAllPasses) {
    // &amp; is replaced last, so its output is never decoded again: "&amp;lt;" ends as "&lt;", not
    // "<".
    const auto fivePasses = [](QString text) {
        text.replace("&lt;", "<");
        text.replace("&gt;", ">");
        text.replace("&quot;", "\"");
        text.replace("&apos;", "'");
        text.replace("&amp;", "&");
        return text;
    };
    for (const char* text : {"", "plain", "&", "&&", "&lt", "&lt;", "a&lt;b&gt;c", "&&lt;;", "&amp;amp;",
                             "&amp;lt;", "&quot;&apos;&amp;", "&#65;&AMP;&Lt;", "x&quo;t;", "&apos",
                             "&gt;&amp;gt;&", "&l&lt;t;", "tail &amp"}) {
        EXPECT_EQ(TXmlDoc::Unescape(text), fivePasses(text)) << text;
        TXmlDoc doc;
        // None of the inputs holds a raw "<" or quote, so each one stays a single attribute value
        // and a single text, and both must decode exactly as Unescape does.
        LoadBytes(doc, QByteArray("<r a=\"") + text + "\">" + text + "</r>");
        EXPECT_EQ(doc.DocumentElement()->GetAttr("a"), fivePasses(text)) << text;
        EXPECT_EQ(doc.DocumentElement()->Text, fivePasses(text)) << text;
    }
}

TEST(XmlParser, StopStringsSplitBetweenBlocksAreFound) {
    // Every placement of "-->", "]]>" and "?>" against the 128-character blocks.
    for (int length = 100; length <= 140; ++length) {
        // Together with the 7 characters of "<r><!--", bodies of 100 to 140 move each terminator
        // across the 128-character block end at every offset.
        const QByteArray body(length, 'x');
        TXmlDoc doc;
        LoadBytes(doc, "<r><!--" + body + "--><![CDATA[" + body + "]]><?p " + body + "?>-</r>", 128);
        TXmlNode* r = doc.DocumentElement();
        ASSERT_NE(r, nullptr) << length;
        ASSERT_EQ(r->ChildNodes->Count(), 4) << length;
        EXPECT_EQ(r->ChildNodes->Get(0)->Text.size(), length);
        EXPECT_EQ(r->ChildNodes->Get(1)->Text.size(), length);
        // The instruction's text includes "p " before the body, hence length + 2.
        EXPECT_EQ(r->ChildNodes->Get(2)->Text.size(), length + 2);
        // A "-" node after "?>" shows the terminator was consumed exactly, with no character lost
        // or left over.
        EXPECT_EQ(r->ChildNodes->Get(3)->Text, "-");
    }
}

TEST(XmlParser, LoadedNodesCanBeChangedRemovedAndLoadedAgain) {
    // What a load builds is freed node by node or as a whole like anything else in the tree.
    TXmlDoc doc;
    for (int round = 0; round < 3; ++round) {
        // In rounds 0 and 2 the load replaces a tree that was already edited; round 1 loads into a
        // document that was just cleared.
        LoadBytes(doc, "<r x=\"1\" y=\"2\"><a b=\"3\"/><c/><d>t</d></r>");
        TXmlNode* r = doc.DocumentElement();
        ASSERT_NE(r, nullptr);
        r->AttributeList->Delete("x");
        r->SetAttribute("z", "4");
        // Deleting index 0 removes a and leaves c and d.
        r->ChildNodes->Delete(0);
        r->AddChild("e")->SetAttribute("f", "5");
        // CreateNode hands back an owned node, and Add takes over that ownership.
        std::unique_ptr<TXmlNode> detached = doc.CreateNode("g");
        r->ChildNodes->Add(std::move(detached));
        EXPECT_EQ(r->AttributeList->AsString(), " y=\"2\" z=\"4\"");
        // The four children are c, d, e and g.
        EXPECT_EQ(r->ChildNodes->Count(), 4);
        EXPECT_EQ(r->Find("d")->Text, "t");
        if (round == 1)
            doc.Clear();
    }
    TXmlNode* r = doc.DocumentElement();
    // Clear on a node empties its children.
    r->Clear();
    EXPECT_EQ(r->ChildNodes->Count(), 0);
}

// The system's own reason for not opening path (the platform tests check the codes themselves).
QString ReasonNotOpened(const QString& path) {
    QFile file;
    // OpenForReading returns zero on success, or the system error code that SystemErrorMessage
    // turns into text.
    const int code = qd::platform::OpenForReading(path, file);
    // "<opened>" cannot match any system message, so an unexpected open makes the comparison fail
    // visibly.
    return code != 0 ? qd::platform::SystemErrorMessage(code) : QStringLiteral("<opened>");
}

TEST(XmlParser, LoadFromFileReportsFilesThatCannotBeOpened) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TXmlDoc doc;
    const QString missing = dir.filePath("missing.xml");
    try {
        doc.LoadFromFile(missing, 4096);
        FAIL() << "no exception";
    } catch (const EFOpenError& e) {
        // The message quotes the path and appends the system's reason for the same path.
        EXPECT_EQ(e.Message(), "Cannot open file \"" + missing + "\". " + ReasonNotOpened(missing));
    }
    // A new document already has its default declaration, and the failed load leaves it in place.
    EXPECT_NE(doc.Header(), nullptr); // unchanged
    try {
        // A directory cannot be opened as a file, so it fails the same way with its own reason.
        doc.LoadFromFile(dir.path(), 4096);
        FAIL() << "no exception";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file \"" + dir.path() + "\". " + ReasonNotOpened(dir.path()));
    }
    // A relative name is reported with its full path.
    const QString cwd = QDir::currentPath();
    // The working directory changes so that "rel.xml" resolves inside the temporary folder.
    QDir::setCurrent(dir.path());
    try {
        doc.LoadFromFile("rel.xml", 4096);
    } catch (const EFOpenError& e) {
        // The message shows the absolute path, while the reason comes from opening the relative
        // name.
        EXPECT_EQ(e.Message(),
                  "Cannot open file \"" + dir.filePath("rel.xml") + "\". " + ReasonNotOpened("rel.xml"));
    }
    // The working directory is put back before the temporary folder is removed and before later
    // tests run.
    QDir::setCurrent(cwd);

    QFile file(dir.filePath("ok.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<r/>");
    file.close();
    // A readable file loads normally after the failures.
    doc.LoadFromFile(file.fileName(), 4096);
    EXPECT_EQ(doc.DocumentElement()->Name, "r");
}
