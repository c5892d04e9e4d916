// The document model: defaults, ownership, searches and name comparison.
#include "xml/XmlDoc.h"

#include <gtest/gtest.h>

using namespace qd::xml;

namespace {

// A document after Clear with: comment, <kalvarionupdater/>, <KalvarionUpdater a="1"/>, <?KalvarionUpdater?>.
struct SearchDoc {
    TXmlDoc doc;
    TXmlNode* comment;
    TXmlNode* lower;
    TXmlNode* exact;
    TXmlNode* pi;
    SearchDoc() {
        doc.Clear();
        comment = doc.AddChild(QString(), ntComment);
        lower = doc.AddChild("kalvarionupdater");
        exact = doc.AddChild("KalvarionUpdater");
        exact->SetAttr("a", "1");
        pi = doc.AddChild("KalvarionUpdater", ntProcessingInstr);
    }
};

} // namespace

TEST(XmlModel, NewDocumentHasDeclarationAndDefaults) {
    TXmlDoc doc;
    ASSERT_EQ(doc.ChildNodes()->Count(), 1);
    TXmlNode* decl = doc.ChildNodes()->Get(0);
    EXPECT_EQ(decl, doc.Header());
    EXPECT_EQ(decl->NodeType, ntXmlDecl);
    EXPECT_EQ(decl->Name, "xml");
    EXPECT_EQ(decl->Parent, nullptr);
    EXPECT_EQ(decl->Document(), &doc);
    ASSERT_EQ(decl->AttributeList->Count(), 2);
    EXPECT_EQ(decl->AttributeList->Get(0)->Name, "version");
    EXPECT_EQ(decl->AttributeList->Get(1)->Name, "encoding");
    EXPECT_EQ(doc.Encoding(), "utf-8");
    EXPECT_EQ(doc.Version(), "1.0");
    EXPECT_EQ(doc.StandAlone(), "");
    EXPECT_EQ(doc.DocumentElement(), nullptr);
    EXPECT_EQ(doc.Options.Bits(), 0x21);
    EXPECT_EQ(doc.NodeIndentStr, "  ");
    EXPECT_EQ(doc.LineBreak, "\r\n");
    EXPECT_FALSE(doc.PreserveWhitespace());
    // The document node is its own parent.
    TXmlNode* root = doc.ChildNodes()->Parent;
    EXPECT_EQ(root->NodeType, ntDocument);
    EXPECT_EQ(root->Parent, root);
}

TEST(XmlModel, ClearRemovesDeclarationAndWritingVersionMakesANewOne) {
    TXmlDoc doc;
    doc.AddChild("r");
    doc.Clear();
    EXPECT_EQ(doc.ChildNodes()->Count(), 0);
    EXPECT_EQ(doc.Header(), nullptr);
    EXPECT_EQ(doc.DocumentElement(), nullptr);
    EXPECT_EQ(doc.Encoding(), "");
    EXPECT_EQ(doc.Version(), "");

    doc.SetVersion("2.0");
    ASSERT_EQ(doc.ChildNodes()->Count(), 1);
    TXmlNode* decl = doc.ChildNodes()->Get(0);
    EXPECT_EQ(decl, doc.Header());
    EXPECT_EQ(decl->NodeType, ntXmlDecl);
    EXPECT_EQ(decl->AttributeList->AsString(), " version=\"2.0\" encoding=\"utf-8\"");
    doc.SetStandAlone("yes");
    EXPECT_EQ(doc.ChildNodes()->Count(), 1);
    EXPECT_EQ(doc.StandAlone(), "yes");
}

TEST(XmlModel, FindNodeFollowsCaseRuleAndTypeFilter) {
    struct Case {
        const char* name;
        TXmlNodeTypes types;
        bool caseInsensitive;
        int expected; // 0 none, 1 comment, 2 lower, 3 exact, 4 pi
    };
    const Case cases[] = {
        {"KalvarionUpdater", {ntElement}, false, 3},
        {"KalvarionUpdater", {ntElement}, true, 2},
        {"KALVARIONUPDATER", {ntElement}, false, 0},
        {"KalvarionUpdater", {ntProcessingInstr}, false, 4},
        {"KalvarionUpdater", {}, false, 3},
        {"", {}, false, 1},
        {"", {ntElement}, false, 0},
        {"xml", {ntElement}, false, 0},
    };
    for (const Case& c : cases) {
        SearchDoc s;
        if (c.caseInsensitive)
            s.doc.Options.Include(doCaseInsensitive);
        TXmlNode* const nodes[] = {nullptr, s.comment, s.lower, s.exact, s.pi};
        EXPECT_EQ(s.doc.ChildNodes()->FindNode(c.name, c.types), nodes[c.expected]) << c.name;
        EXPECT_EQ(s.doc.ChildNodes()->HasNode(c.name, c.types), c.expected != 0) << c.name;
    }
    EXPECT_EQ(TXmlNodeTypes{ntElement}.Bits(), 1);
    EXPECT_TRUE(TXmlNodeTypes{}.IsEmpty());
}

TEST(XmlModel, FindByAttributeAndValue) {
    SearchDoc s;
    TXmlNodeList* top = s.doc.ChildNodes();
    EXPECT_EQ(top->Find("KalvarionUpdater", "a", {ntElement}), s.exact);
    EXPECT_EQ(top->Find("kalvarionupdater", "a", {ntElement}), nullptr);
    EXPECT_EQ(top->Find("KalvarionUpdater", "a", "1", {ntElement}), s.exact);
    EXPECT_EQ(top->Find("KalvarionUpdater", "A", "1", {ntElement}), nullptr);
    s.exact->SetAttr("b", "Yes");
    EXPECT_EQ(top->Find("KalvarionUpdater", "b", "yes", {}), nullptr);
    s.doc.Options.Include(doCaseInsensitive);
    EXPECT_EQ(top->Find("KALVARIONupdater", "B", "yes", {ntElement}), s.exact);
    EXPECT_EQ(s.doc.DocumentElement(), s.lower); // the first element added through the document
}

TEST(XmlModel, FindNodesListDoesNotOwnItsNodes) {
    SearchDoc s;
    TXmlNode* root = s.doc.ChildNodes()->Parent;
    {
        std::unique_ptr<TXmlNodeList> found = s.doc.ChildNodes()->FindNodes("KalvarionUpdater");
        ASSERT_EQ(found->Count(), 2);
        EXPECT_FALSE(found->OwnsItems());
        EXPECT_EQ(found->Get(0), s.exact);
        EXPECT_EQ(found->Get(1), s.pi);
        EXPECT_EQ(found->Parent, nullptr);
        EXPECT_EQ(found->Document, &s.doc);
        EXPECT_EQ(s.doc.ChildNodes()->FindNodes("none")->Count(), 0);
    }
    EXPECT_EQ(s.doc.ChildNodes()->Count(), 4);
    EXPECT_EQ(s.exact->Parent, root);
    EXPECT_EQ(s.exact->GetAttr("a"), "1"); // still alive
}

TEST(XmlModel, DuplicateAttributesActOnTheFirst) {
    TXmlDoc doc;
    TXmlNode* n = doc.AddChild("n");
    n->AttributeList->Add("a")->SetValue("1");
    n->AttributeList->Add("a")->SetValue("2");
    EXPECT_EQ(n->Attributes("a"), "1");
    n->SetAttribute("a", "3");
    EXPECT_EQ(n->AttributeList->AsString(), " a=\"3\" a=\"2\"");
    n->AttributeList->Delete("a");
    EXPECT_EQ(n->AttributeList->AsString(), " a=\"2\"");
    n->AttributeList->Delete("missing");
    EXPECT_EQ(n->AttributeList->Count(), 1);
}

TEST(XmlModel, MissingAndEmptyAttributesReadAlike) {
    TXmlDoc doc;
    TXmlNode* n = doc.AddChild("n");
    n->SetAttr("empty", "");
    n->AttributeList->Add("bare");
    EXPECT_EQ(n->GetAttr("missing"), "");
    EXPECT_EQ(n->GetAttr("empty"), "");
    EXPECT_FALSE(n->HasAttribute("missing"));
    EXPECT_TRUE(n->HasAttribute("empty"));
    EXPECT_EQ(n->AttributeList->Get(1)->AttributeType, atSingle);
    EXPECT_EQ(n->AttributeList->AsString(), " empty=\"\" bare");
    // Under doCaseInsensitive SetAttribute stores the caller's spelling.
    doc.Options.Include(doCaseInsensitive);
    n->SetAttribute("EMPTY", "x");
    EXPECT_EQ(n->AttributeList->Get(0)->Name, "EMPTY");
    EXPECT_EQ(n->GetAttr("empty"), "x");
}

TEST(XmlModel, AttributeDefaultsAndEscapes) {
    TXmlAttribute a;
    EXPECT_EQ(a.AttributeType, atSingle);
    EXPECT_EQ(a.Name, "");
    a.Name = "k";
    a.SetValue("<a & \"b\" 'c'>");
    EXPECT_EQ(a.AttributeType, atValue);
    EXPECT_EQ(a.AsString(), "k=\"&lt;a &amp; &quot;b&quot; 'c'&gt;\"");
    EXPECT_EQ(TXmlAttribute::Escape("&lt;"), "&amp;lt;");
    EXPECT_EQ(TXmlDoc::Escape("a'b\"<"), "a&apos;b&quot;&lt;");
    EXPECT_EQ(TXmlAttributeList().AsString(), "");
}

TEST(XmlModel, ChildAccessAndSiblings) {
    TXmlDoc doc;
    TXmlNode* r = doc.AddChild("r");
    EXPECT_EQ(r->LastChild(), nullptr);
    EXPECT_FALSE(r->HasChildNodes());
    try {
        r->FirstChild();
        FAIL() << "FirstChild of a childless node must raise";
    } catch (const EArgumentOutOfRangeException& e) {
        EXPECT_STREQ(e.what(), "Argument out of range");
    }
    TXmlNode* a = r->AddChild("a");
    TXmlNode* b = r->AddChild("b", ntComment);
    EXPECT_EQ(a->Parent, r);
    EXPECT_EQ(a->Document(), &doc);
    EXPECT_EQ(r->FirstChild(), a);
    EXPECT_EQ(r->LastChild(), b);
    EXPECT_EQ(a->NextSibling(), b);
    EXPECT_EQ(b->NextSibling(), nullptr);
    EXPECT_EQ(b->PreviousSibling(), a);
    EXPECT_EQ(a->PreviousSibling(), nullptr);
    EXPECT_EQ(r->ChildNodes->NextSibling(nullptr), a);
    EXPECT_EQ(TXmlNodeList().NextSibling(nullptr), nullptr);
    EXPECT_EQ(r->ChildNodes->NextSibling(r), nullptr);
    std::unique_ptr<TXmlNode> loose = doc.CreateNode("loose");
    EXPECT_EQ(loose->Parent, nullptr);
    EXPECT_EQ(loose->Document(), &doc);
    EXPECT_EQ(loose->NextSibling(), nullptr);
    EXPECT_EQ(loose->PreviousSibling(), nullptr);
    EXPECT_THROW(r->ChildNodes->Get(2), EArgumentOutOfRangeException);
    EXPECT_THROW(r->ChildNodes->Get(-1), EArgumentOutOfRangeException);
    EXPECT_THROW(TXmlNodeList().FirstChild(), EArgumentOutOfRangeException);
}

TEST(XmlModel, InsertChecksPositionAndLeavesParentToInsertChild) {
    TXmlDoc doc;
    TXmlNode* r = doc.AddChild("r");
    r->AddChild("a");
    TXmlNode* first = r->ChildNodes->Insert("first", 0, ntElement);
    EXPECT_EQ(first->Parent, nullptr);
    EXPECT_EQ(first->Document(), &doc);
    TXmlNode* last = r->InsertChild("last", 2);
    EXPECT_EQ(last->Parent, r);
    EXPECT_EQ(r->ChildNodes->IndexOf(last), 2);
    EXPECT_THROW(r->ChildNodes->Insert("x", 4, ntElement), EArgumentOutOfRangeException);
    EXPECT_THROW(r->ChildNodes->Insert("x", -1, ntElement), EArgumentOutOfRangeException);
    EXPECT_EQ(r->ChildNodes->Count(), 3);
}

TEST(XmlModel, NodePropertiesAndClear) {
    TXmlDoc doc;
    TXmlNode* r = doc.AddChild("r");
    r->SetText("t")->SetNodeType(ntElement)->SetAttribute("k", "v");
    EXPECT_TRUE(r->IsTextElement());
    r->SetNodeName("s");
    EXPECT_EQ(r->NodeName(), "s");
    r->SetNodeValue("u");
    EXPECT_EQ(r->NodeValue(), "u");
    r->AddChild("c");
    EXPECT_FALSE(r->IsTextElement());
    EXPECT_TRUE(r->HasChild("c"));
    EXPECT_FALSE(r->HasChild("c", {ntText}));
    r->Clear();
    EXPECT_EQ(r->Text, "");
    EXPECT_EQ(r->ChildNodes->Count(), 0);
    EXPECT_EQ(r->AttributeList->Count(), 0);
    EXPECT_EQ(r->Name, "s");
    EXPECT_EQ(r->Parent, doc.ChildNodes()->Parent);
    doc.SetPreserveWhitespace(true);
    EXPECT_TRUE(doc.Options.Contains(doPreserveWhiteSpace));
    doc.SetPreserveWhitespace(false);
    EXPECT_EQ(doc.Options.Bits(), 0x21);
}

TEST(XmlModel, DocumentElementSetterTakesOverDetachedNode) {
    TXmlDoc doc;
    std::unique_ptr<TXmlNode> node = doc.CreateNode("r");
    TXmlNode* raw = node.get();
    doc.SetDocumentElement(std::move(node));
    EXPECT_EQ(doc.DocumentElement(), raw);
    EXPECT_EQ(doc.ChildNodes()->Count(), 2);
    EXPECT_EQ(raw->Parent, doc.ChildNodes()->Parent);
    doc.SetDocumentElement(doc.Header());
    EXPECT_EQ(doc.DocumentElement(), doc.Header());
    EXPECT_EQ(doc.ChildNodes()->Count(), 2);
}

TEST(XmlModel, RemovingHeaderOrDocumentElementClearsTheReference) {
    TXmlDoc doc;
    TXmlNode* r = doc.AddChild("r");
    r->AddChild("child");
    doc.ChildNodes()->Delete(0); // the declaration
    EXPECT_EQ(doc.Header(), nullptr);
    EXPECT_EQ(doc.Encoding(), "");
    doc.ChildNodes()->Remove(r);
    EXPECT_EQ(doc.DocumentElement(), nullptr);
    EXPECT_EQ(doc.ChildNodes()->Count(), 0);
}

TEST(XmlModel, OwnershipErrorsOnNonOwningList) {
    TXmlDoc doc;
    std::unique_ptr<TXmlNodeList> found = doc.ChildNodes()->FindNodes("xml");
    EXPECT_THROW(found->Add(doc.CreateNode("x")), std::logic_error);
    EXPECT_THROW(found->Add(ntElement), std::logic_error);
    found->Delete(0); // removes the reference only
    EXPECT_EQ(doc.ChildNodes()->Count(), 1);
    EXPECT_NE(doc.Header(), nullptr);
}

TEST(XmlModel, DeepTreeIsFreedWithoutRecursion) {
    constexpr int depth = 1'000'000;
    auto doc = std::make_unique<TXmlDoc>();
    TXmlNode* node = doc->AddChild("a");
    for (int i = 1; i < depth; ++i)
        node = node->AddChild("a");
    // Clear frees a deep subtree...
    doc->DocumentElement()->FirstChild()->Clear();
    EXPECT_EQ(doc->DocumentElement()->FirstChild()->ChildNodes->Count(), 0);
    // ...and so does the destructor.
    node = doc->DocumentElement();
    for (int i = 1; i < depth; ++i)
        node = node->AddChild("b");
    doc.reset();
}
