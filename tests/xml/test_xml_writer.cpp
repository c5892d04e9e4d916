// Writing: layout, escaping, byte-order mark and encodings.
#include "platform/FileStreams.h"
#include "platform/SystemError.h"
#include "xml/XmlDoc.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qd::xml;

namespace {

QByteArray Save(TXmlDoc& doc) {
    // The buffer writes into its own array, and data() returns everything SaveToStream wrote.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    doc.SaveToStream(&buffer);
    return buffer.data();
}

} // namespace

TEST(XmlWriter, NewDocumentIsTheDeclarationAfterAByteOrderMark) {
    TXmlDoc doc;
    // A new document already holds the UTF-8 declaration, and its text begins with U+FEFF because
    // doWriteBOM is on by default.
    EXPECT_EQ(doc.Text(), QString(QChar(0xFEFF)) + "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    EXPECT_EQ(doc.Xml(), doc.Text());
    // In the saved bytes the mark is the UTF-8 sequence EF BB BF.
    EXPECT_EQ(Save(doc), "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    doc.Options.Exclude(doWriteBOM);
    EXPECT_EQ(Save(doc), "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
}

TEST(XmlWriter, NoByteOrderMarkAfterTheStart) {
    TXmlDoc doc;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // The stream is no longer at its start, so no byte-order mark is written even though
    // doWriteBOM is on.
    buffer.write("x");
    doc.SaveToStream(&buffer);
    EXPECT_EQ(buffer.data(), "x<?xml version=\"1.0\" encoding=\"utf-8\"?>");
}

TEST(XmlWriter, IndentedLayout) {
    TXmlDoc doc;
    doc.Options.Exclude(doWriteBOM);
    TXmlNode* root = doc.AddChild("KalvarionUpdater");
    TXmlNode* product = root->AddChild("Quendrel");
    TXmlNode* version = product->AddChild("Version");
    version->SetAttr("Major", "9");
    version->SetAttr("Minor", "0");
    // SetAttribute returns the node, so calls chain. The link's ampersand and quotes come out as
    // &amp; and &quot;.
    version->AddChild("Demo")->SetAttribute("CPU", "x64")->SetAttribute("Link", "http://h/a?b=1&c=\"2\"");
    product->AddChild(QString(), ntComment)->Text = " note ";
    // Element text escapes &, ', < and >, as the Title line shows.
    product->AddChild("Title")->Text = "Rock & 'roll' <3>";
    root->AddChild("Empty");
    // Each level is indented two spaces and ends with CRLF, childless elements close themselves,
    // and the last line gets no break.
    EXPECT_EQ(doc.Text(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                          "<KalvarionUpdater>\r\n"
                          "  <Quendrel>\r\n"
                          "    <Version Major=\"9\" Minor=\"0\">\r\n"
                          "      <Demo CPU=\"x64\" Link=\"http://h/a?b=1&amp;c=&quot;2&quot;\"/>\r\n"
                          "    </Version>\r\n"
                          "    <!-- note -->\r\n"
                          "    <Title>Rock &amp; &apos;roll&apos; &lt;3&gt;</Title>\r\n"
                          "  </Quendrel>\r\n"
                          "  <Empty/>\r\n"
                          "</KalvarionUpdater>");
}

TEST(XmlWriter, MixedContentAndSpecialNodes) {
    TXmlDoc doc;
    doc.Options.Exclude(doWriteBOM);
    doc.Options.Include(doParseProcessingInstr);
    // doParseProcessingInstr stores pi's attributes. The text after b keeps its stored "&amp;" and
    // is written without escaping it again.
    doc.SetText("<!DOCTYPE r [<!ELEMENT r ANY>]><r>lead<b/>tail &amp; <![CDATA[x<y]]><?pi "
                "a=\"1\"?><?raw?><c>t<d/></c></r>");
    // The doctype text already starts with a space, hence two after DOCTYPE. Text and CDATA stay
    // on r's line, while instructions and c start new lines.
    EXPECT_EQ(doc.Text(), "<!DOCTYPE  r [<!ELEMENT r ANY>]>\r\n"
                          "<r>lead<b/>tail &amp; <![CDATA[x<y]]>\r\n"
                          "  <?pi a=\"1\"?>\r\n"
                          "  <?raw?>\r\n"
                          "  <c>t<d/>\r\n"
                          "  </c>\r\n"
                          "</r>");
}

TEST(XmlWriter, CompactClearsLineBreak) {
    TXmlDoc doc;
    // Compact mode writes no breaks or indentation and leaves LineBreak empty.
    doc.Options.Include(doCompact);
    doc.Options.Exclude(doWriteBOM);
    TXmlNode* r = doc.AddChild("r");
    r->AddChild("a")->AddChild("b");
    r->AddChild(QString(), ntComment)->Text = "c";
    EXPECT_EQ(doc.Text(), "<?xml version=\"1.0\" encoding=\"utf-8\"?><r><a><b/></a><!--c--></r>");
    EXPECT_EQ(doc.LineBreak, "");
}

TEST(XmlWriter, SingleByteCodePageForOtherEncodings) {
    TXmlDoc doc;
    doc.SetEncoding("windows-1252");
    // The text is é followed by €.
    doc.AddChild("r")->Text = QString::fromUtf8("\xC3\xA9\xE2\x82\xAC");
    // No byte-order mark; é is one byte and a character the code page lacks becomes "?".
    EXPECT_EQ(Save(doc), "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<r>\xE9?</r>");
    // Text goes through the same code page, so é survives but € is already "?".
    EXPECT_EQ(doc.Text(),
              QString::fromUtf8("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<r>\xC3\xA9?</r>"));
    doc.Clear();
    doc.AddChild("s");
    // After Clear there is no header, and saving still uses the single-byte code page.
    EXPECT_EQ(Save(doc), "<s/>"); // no header: the single-byte code page as well
}

TEST(XmlWriter, FileRoundTrip) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("out.xml");
    {
        TXmlDoc doc;
        // The attribute holds a four-byte UTF-8 character, and SetAttribute's returned node takes
        // the text.
        doc.AddChild("r")->SetAttribute("k", QString::fromUtf8("\xF0\x9D\x84\x9E"))->Text = "x";
        doc.SaveToFile(path);
        doc.SaveToFile(path); // an existing file is emptied first
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // One copy only, with the UTF-8 mark and the character's raw four bytes.
    EXPECT_EQ(file.readAll(),
              "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<r k=\"\xF0\x9D\x84\x9E\">x</r>");
    TXmlDoc again;
    again.LoadFromFile(path, 4096);
    EXPECT_EQ(again.DocumentElement()->GetAttr("k"), QString::fromUtf8("\xF0\x9D\x84\x9E"));

    // A file in a missing folder: the message names the file and gives the system's own reason, the
    // one for that very failure (the platform tests check the codes themselves).
    TXmlDoc doc;
    const QString bad = dir.filePath("missing/out.xml");
    QFile probe;
    // Probing with OpenForWriting gets the exact code the save will meet, and the assertion makes
    // sure it really fails.
    const int code = qd::platform::OpenForWriting(bad, probe);
    ASSERT_NE(code, 0);
    try {
        doc.SaveToFile(bad);
        FAIL() << "no exception";
    } catch (const EFCreateError& e) {
        // The message quotes the path and appends the system's text for that code.
        EXPECT_EQ(e.Message(),
                  "Cannot create file \"" + bad + "\". " + qd::platform::SystemErrorMessage(code));
    }
}
