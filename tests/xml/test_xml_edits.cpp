// Edits of a loaded document: a load shares names between nodes, keeps texts side by side in shared
// blocks and makes a node's attribute and child lists only when the node has some. Every edit must
// touch the one node, list or attribute it is made on, and the document must write as edited.
#include "xml/XmlDoc.h"

#include <QBuffer>

#include <functional>

#include <gtest/gtest.h>

using namespace qd::xml;

namespace {

constexpr char Loaded[] = "<r k=\"v\" n=\"1\"><x/><x a=\"long value one\">text &amp; more</x><x/><y>t</y>"
                          "<!--c--></r>";

void Load(TXmlDoc& doc, const QByteArray& bytes) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    doc.LoadFromStream(&buffer, 4096);
}

// The document written compactly, without declaration and byte-order mark.
QString Written(TXmlDoc& doc) {
    doc.Options.Include(doCompact);
    doc.Options.Exclude(doWriteBOM);
    QString text = doc.Text();
    const qsizetype declarationEnd = text.indexOf(QStringLiteral("?>"));
    return declarationEnd >= 0 ? text.mid(declarationEnd + 2) : text;
}

TXmlNode* Child(TXmlDoc& doc, int index) {
    return doc.DocumentElement()->ChildNodes->Get(index);
}

struct EditCase {
    const char* what;
    std::function<void(TXmlDoc&)> edit;
    const char* written;
};

} // namespace

TEST(XmlEdits, EditsOfALoadedDocumentTouchOnlyWhatTheyAreMadeOn) {
    const EditCase cases[] = {
        {"nothing", [](TXmlDoc&) {},
         R"(<r k="v" n="1"><x/><x a="long value one">text &amp; more</x><x/><y>t</y><!--c--></r>)"},
        {"rename one of three nodes that share a name", [](TXmlDoc& d) { Child(d, 0)->Name = "z"; },
         R"(<r k="v" n="1"><z/><x a="long value one">text &amp; more</x><x/><y>t</y><!--c--></r>)"},
        {"append to a shared name in place", [](TXmlDoc& d) { Child(d, 2)->Name += "2"; },
         R"(<r k="v" n="1"><x/><x a="long value one">text &amp; more</x><x2/><y>t</y><!--c--></r>)"},
        {"change a loaded text in place", [](TXmlDoc& d) { Child(d, 1)->Text.append(QStringLiteral("!")); },
         R"(<r k="v" n="1"><x/><x a="long value one">text &amp; more!</x><x/><y>t</y><!--c--></r>)"},
        {"change loaded text through its characters", [](TXmlDoc& d) { Child(d, 3)->Text.data()[0] = u'u'; },
         R"(<r k="v" n="1"><x/><x a="long value one">text &amp; more</x><x/><y>u</y><!--c--></r>)"},
        {"set a loaded attribute", [](TXmlDoc& d) { Child(d, 1)->SetAttribute("a", "2"); },
         R"(<r k="v" n="1"><x/><x a="2">text &amp; more</x><x/><y>t</y><!--c--></r>)"},
        {"rename a loaded attribute",
         [](TXmlDoc& d) { d.DocumentElement()->AttributeList->Get(0)->Name = "j"; },
         R"(<r j="v" n="1"><x/><x a="long value one">text &amp; more</x><x/><y>t</y><!--c--></r>)"},
        {"first attribute of a node loaded without any", [](TXmlDoc& d) { Child(d, 0)->SetAttr("b", "3"); },
         R"(<r k="v" n="1"><x b="3"/><x a="long value one">text &amp; more</x><x/><y>t</y><!--c--></r>)"},
        {"one more attribute after the loaded ones",
         [](TXmlDoc& d) {
             d.DocumentElement()->SetAttr("m", "2");
             d.DocumentElement()->AttributeList->Add("bare");
         },
         R"(<r k="v" n="1" m="2" bare><x/><x a="long value one">text &amp; more</x><x/><y>t</y><!--c--></r>)"},
        {"delete a loaded attribute", [](TXmlDoc& d) { d.DocumentElement()->AttributeList->Delete("k"); },
         R"(<r n="1"><x/><x a="long value one">text &amp; more</x><x/><y>t</y><!--c--></r>)"},
        {"first child of a node loaded without any",
         [](TXmlDoc& d) { Child(d, 2)->AddChild("c")->Text = "d"; },
         R"(<r k="v" n="1"><x/><x a="long value one">text &amp; more</x><x><c>d</c></x><y>t</y><!--c--></r>)"},
        {"insert a child into a loaded list", [](TXmlDoc& d) { d.DocumentElement()->InsertChild("i", 1); },
         R"(<r k="v" n="1"><x/><i/><x a="long value one">text &amp; more</x><x/><y>t</y><!--c--></r>)"},
        {"remove loaded children",
         [](TXmlDoc& d) {
             TXmlNodeList* children = d.DocumentElement()->ChildNodes.get();
             children->Delete(0);
             children->Remove(children->Find("y"));
         },
         R"(<r k="v" n="1"><x a="long value one">text &amp; more</x><x/><!--c--></r>)"},
        {"clear a loaded node", [](TXmlDoc& d) { Child(d, 1)->Clear(); },
         R"(<r k="v" n="1"><x/><x/><x/><y>t</y><!--c--></r>)"},
        {"move a detached node into a loaded leaf",
         [](TXmlDoc& d) { Child(d, 0)->ChildNodes->Add(d.CreateNode("n")); },
         R"(<r k="v" n="1"><x><n/></x><x a="long value one">text &amp; more</x><x/><y>t</y><!--c--></r>)"},
        {"text of a loaded comment", [](TXmlDoc& d) { Child(d, 4)->Text = "new"; },
         R"(<r k="v" n="1"><x/><x a="long value one">text &amp; more</x><x/><y>t</y><!--new--></r>)"},
    };
    for (const EditCase& c : cases) {
        TXmlDoc doc;
        Load(doc, Loaded);
        c.edit(doc);
        EXPECT_EQ(Written(doc), QString::fromUtf8(c.written)) << c.what;
    }
}

TEST(XmlEdits, ListsOfNodesLoadedWithoutAnyBelongToTheirNode) {
    TXmlDoc doc;
    Load(doc, Loaded);
    TXmlNode* leaf = Child(doc, 0);
    EXPECT_FALSE(leaf->HasChildNodes());
    EXPECT_EQ(leaf->LastChild(), nullptr);
    EXPECT_THROW(leaf->FirstChild(), EArgumentOutOfRangeException);
    EXPECT_EQ(leaf->Find("x"), nullptr);
    EXPECT_FALSE(leaf->HasAttribute("a"));
    EXPECT_EQ(leaf->GetAttr("a"), "");
    EXPECT_EQ(leaf->ChildNodes->Parent, leaf);
    EXPECT_EQ(leaf->ChildNodes->Document, &doc);
    EXPECT_EQ(leaf->AttributeList->Document, &doc);
    EXPECT_EQ(leaf->ChildNodes->Count(), 0);
    EXPECT_EQ(leaf->FindNodes("x")->Document, &doc);

    // A list made after the node moved to another document follows the node.
    TXmlDoc other;
    TXmlNode* moved = Child(doc, 2);
    moved->SetDocument(&other);
    EXPECT_EQ(moved->ChildNodes->Document, &other);
    EXPECT_EQ(moved->AttributeList->Document, &other);
    moved->SetDocument(&doc);
    EXPECT_EQ(moved->ChildNodes->Document, &doc);
}

TEST(XmlEdits, TextsCopiedOutOutliveTheDocumentAndItsReload) {
    QString name;
    QString value;
    QString text;
    QString comment;
    {
        TXmlDoc doc;
        Load(doc, Loaded);
        name = Child(doc, 1)->Name;
        value = Child(doc, 1)->GetAttr("a");
        text = Child(doc, 1)->Text;
        comment = Child(doc, 4)->Text;
        Load(doc, "<other>texts of another load</other>");
        EXPECT_EQ(doc.DocumentElement()->Text, "texts of another load");
        doc.Clear();
    }
    EXPECT_EQ(name, "x");
    EXPECT_EQ(value, "long value one");
    EXPECT_EQ(text, "text & more");
    EXPECT_EQ(comment, "c");
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(value.utf16())),
              value); // ends with a null
    value += QStringLiteral(" and more");
    EXPECT_EQ(value, "long value one and more");
}

TEST(XmlEdits, AttributesReadBeforeAndAfterTheirListIsMade) {
    struct Case {
        bool caseInsensitive;
        const char* asked;
        const char* value; // nullptr: no such attribute
    };
    const Case cases[] = {
        {false, "Key", "v"}, {false, "key", nullptr}, {true, "key", "v"},
        {true, "KEY", "v"},  {false, "k2", "w"},
    };
    for (const Case& c : cases) {
        for (const bool listFirst : {false, true}) {
            TXmlDoc doc;
            if (c.caseInsensitive)
                doc.Options.Include(doCaseInsensitive);
            Load(doc, "<r Key=\"v\" k2=\"w\" Key=\"second\"/>");
            TXmlNode* r = doc.DocumentElement();
            if (listFirst) {
                EXPECT_EQ(r->AttributeList->Count(), 3);
            }
            EXPECT_EQ(r->HasAttribute(c.asked), c.value != nullptr) << c.asked << listFirst;
            EXPECT_EQ(r->GetAttr(c.asked), QString::fromUtf8(c.value ? c.value : "")) << c.asked << listFirst;
        }
    }
}

TEST(XmlEdits, ManyAttributedElementsKeepTheirAttributesInOrder) {
    // Enough elements that the load's memory comes in several pieces: every element keeps its own
    // attributes, in order, however they were placed.
    QByteArray xml = "<r>";
    const int count = 30000;
    for (int i = 0; i < count; ++i)
        xml +=
            "<e a=\"" + QByteArray::number(i) + "\" b=\"x\" c=\"long value " + QByteArray::number(i) + "\"/>";
    xml += "</r>";
    TXmlDoc doc;
    Load(doc, xml);
    const TXmlNodeList* elements = doc.DocumentElement()->ChildNodes.get();
    ASSERT_EQ(elements->Count(), count);
    for (int i = 0; i < count; ++i) {
        const TXmlNode* e = elements->Get(i);
        ASSERT_EQ(e->GetAttr("a"), QString::number(i));
        ASSERT_EQ(e->GetAttr("c"), QStringLiteral("long value %1").arg(i));
    }
    EXPECT_EQ(Written(doc), QString::fromUtf8(xml));
    for (int i = 0; i < count; i += 997) {
        TXmlAttributeList* attributes = elements->Get(i)->AttributeList.get();
        ASSERT_EQ(attributes->Count(), 3);
        EXPECT_EQ(attributes->AsString(), QStringLiteral(" a=\"%1\" b=\"x\" c=\"long value %1\"").arg(i));
        attributes->Delete("b");
        EXPECT_EQ(attributes->AsString(), QStringLiteral(" a=\"%1\" c=\"long value %1\"").arg(i));
    }
}
