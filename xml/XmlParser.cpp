#include "xml/XmlDoc.h"

#include "platform/FileStreams.h"
#include "platform/SystemError.h"
#include "xml/XmlArena.h"
#include "xml/XmlNameCache.h"
#include "xml/XmlScan.h"
#include "xml/XmlTextStore.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <cstddef>

namespace qd::xml {

namespace {

// Attribute values up to this length (flags, small numbers, CPU names) repeat and share one string;
// longer ones (build numbers, links) seldom do, and sharing them costs more than it saves: each miss
// drops the string it replaces in the sharing table, which by then is cold in the cache.
constexpr qsizetype SharedValueLength = 3;

bool IsXmlTarget(QStringView name) {
    if (name.size() != 3)
        return false;
    const auto lower = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'A' && u <= u'Z') ? char16_t(u + 32) : u;
    };
    return lower(name[0]) == u'x' && lower(name[1]) == u'm' && lower(name[2]) == u'l';
}

// A node's list, made in the load's arena when the node has none yet.
template <typename L> L* ListInArena(const TOwnedListField<L>& field, TXmlArena& arena) {
    if (L* list = field.Existing())
        return list;
    return field.MakeIn(arena.Allocate(sizeof(L)));
}

} // namespace

TXmlDoc& TXmlDoc::LoadFromFile(const QString& fileName, int bufferSize) {
    QFile file;
    if (const int code = platform::OpenForReading(fileName, file); code != 0) {
        throw EFOpenError(
            QStringLiteral("Cannot open file \"%1\". %2")
                .arg(QFileInfo(fileName).absoluteFilePath(), platform::SystemErrorMessage(code)));
    }
    return LoadFromStream(&file, bufferSize);
}

TXmlDoc& TXmlDoc::LoadFromStream(QIODevice* stream, int bufferSize) {
    const QString encoding = Encoding();
    TXmlStreamReader::TEncoding decoding = TXmlStreamReader::TEncoding::Ansi;
    if (encoding.isEmpty() || IsUtf8())
        decoding = TXmlStreamReader::TEncoding::Utf8;
    TXmlStreamReader reader(stream, decoding, encoding.isEmpty(), bufferSize);
    Parse(reader);
    return *this;
}

void TXmlDoc::SetText(const QString& value) {
    QByteArray bytes = value.toUtf8();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    LoadFromStream(&buffer, 4096);
}

inline QString TXmlDoc::Intern(QStringView text) {
    return FNames ? FNames->Get(text, FTexts.get()) : text.toString();
}

QString TXmlDoc::KeepText(QStringView text) {
    return FTexts ? FTexts->Make(text) : text.toString();
}

QString TXmlDoc::KeepUnescaped(QStringView text) {
    if (!FTexts)
        return UnescapeView(text);
    return FTexts->Take(UnescapeInto(text, FTexts->Room(text.size())));
}

void TXmlDoc::Parse(TXmlStreamReader& reader) {
    Clear();
    // The name cache and the text store serve this load only, also when an error ends it.
    struct TLoadScope {
        TXmlDoc& doc;
        explicit TLoadScope(TXmlDoc& d) : doc(d) {
            doc.FTexts = std::make_unique<TXmlTextStore>();
            doc.FNames = std::make_unique<TNameCache>();
        }
        ~TLoadScope() {
            doc.FNames.reset();
            doc.FTexts.reset();
        }
        TLoadScope(const TLoadScope&) = delete;
        TLoadScope& operator=(const TLoadScope&) = delete;
    } scope(*this);
    TXmlNode* parent = Root.get();
    while (!reader.EndOfStream()) {
        const QStringView text = reader.ReadTextView(u"<", {etoDeleteStopChar});
        if (!text.isEmpty()) {
            ParseText(text, parent);
            if (reader.EndOfStream())
                break;
        }
        if (!reader.PrepareBuffer(1))
            continue;
        const QChar c = reader.PeekChar();
        if (c == u'!') {
            if (reader.IsUppercaseText(u"!--"))
                ParseComment(reader, parent);
            else if (reader.IsUppercaseText(u"!DOCTYPE"))
                ParseDocType(reader, parent);
            else if (reader.IsUppercaseText(u"![CDATA["))
                ParseCData(reader, parent);
            else
                ParseTag(reader, false, parent);
        } else if (c == u'?') {
            ParseProcessingInstr(reader, parent);
        } else {
            TXmlNode* node = ParseTag(reader, true, parent);
            // Only an element can become the document element, never the document node that an end
            // tag at the top level hands back.
            if (!FDocumentElement && parent == Root.get() && node != Root.get() &&
                node->NodeType == ntElement)
                FDocumentElement = node;
        }
    }
}

TXmlNode* TXmlDoc::AddParsedNode(TXmlNode* parent, TXmlNodeType nodeType) {
    if (!FArena)
        FArena = std::make_unique<TXmlArena>();
    // The parent's list first: the node is the last thing placed, so that its attributes follow it.
    TXmlNodeList* siblings = parent->ChildNodes.Existing();
    if (!siblings) {
        siblings = ListInArena(parent->ChildNodes, *FArena);
        siblings->FItems.reserve(4);
    }
    auto* node = new (FArena->Allocate(sizeof(TXmlNode))) TXmlNode(nodeType);
    node->FInArena = true;
    node->FDocument = this; // a new node has no lists yet to tell
    node->Parent = siblings->Parent;
    siblings->FItems.push_back(node); // on failure the node holds nothing, and its memory is the arena's
    return node;
}

void TXmlDoc::ParseText(QStringView text, TXmlNode* parent) {
    if (!PreserveWhitespace() && IsAllWhitespace(text))
        return;
    AddParsedNode(parent, ntText)->Text = KeepText(text);
}

void TXmlDoc::ParseComment(TXmlStreamReader& reader, TXmlNode*& parent) {
    TXmlNode* node = AddParsedNode(parent, ntComment);
    node->Text = KeepText(reader.ReadTextView(u"-->", {etoDeleteStopChar, etoStopString}));
}

void TXmlDoc::ParseCData(TXmlStreamReader& reader, TXmlNode*& parent) {
    TXmlNode* node = AddParsedNode(parent, ntCData);
    node->Text = KeepText(reader.ReadTextView(u"]]>", {etoDeleteStopChar, etoStopString}));
}

void TXmlDoc::ParseDocType(TXmlStreamReader& reader, TXmlNode*& parent) {
    TXmlNode* node = AddParsedNode(parent, ntDocType);
    node->Text = reader.ReadText(u">[", {});
    if (reader.EndOfStream())
        return;
    const QChar c = reader.PeekChar();
    reader.IncCharPos(1);
    if (c == u'[') {
        const QString internalSubset = reader.ReadText(u"]", {etoDeleteStopChar});
        const QString rest = reader.ReadText(u">", {etoDeleteStopChar});
        node->Text += QLatin1Char('[') + internalSubset + QLatin1Char(']') + rest;
    }
}

void TXmlDoc::ParseProcessingInstr(TXmlStreamReader& reader, TXmlNode*& parent) {
    reader.IncCharPos(1);
    const QString text = reader.ReadText(u"?>", {etoDeleteStopChar, etoStopString});
    // An instruction is never an end tag: "<?/x?>" is an instruction with the target "/x".
    TXmlNode* node = ParseTagText(text, parent, true);
    if (IsXmlTarget(node->Name)) {
        FHeader = node;
        node->NodeType = ntXmlDecl;
    } else {
        node->NodeType = ntProcessingInstr;
        if (!Options.Contains(doParseProcessingInstr)) {
            node->Text = text;
            node->ClearAttributes();
        }
    }
    parent = node->Parent;
}

TXmlNode* TXmlDoc::ParseTag(TXmlStreamReader& reader, bool withText, TXmlNode*& parent) {
    TXmlNode* node = ParseTag(reader.ReadTextView(u">", {etoDeleteStopChar}), parent);
    if (withText && parent == node) {
        const QStringView text = reader.ReadTextView(u"<", {});
        if (PreserveWhitespace() || !IsAllWhitespace(text))
            node->Text = KeepUnescaped(text);
    }
    return node;
}

TXmlNode* TXmlDoc::ParseTag(QStringView tagText, TXmlNode*& parent) {
    return ParseTagText(tagText, parent, false);
}

TXmlNode* TXmlDoc::ParseTagText(QStringView tagText, TXmlNode*& parent, bool instruction) {
    if (!instruction && tagText.startsWith(u'/')) {
        // An end tag closes whatever element is open; its name is not looked at.
        TXmlNode* closed = parent;
        parent = closed->Parent ? closed->Parent : Root.get();
        return closed;
    }
    TXmlNode* node = AddParsedNode(parent, ntElement);
    QStringView name = tagText;
    if (name.endsWith(u'/'))
        name.chop(1);
    else
        parent = node;
    const qsizetype space = FindAny(name, 0, u" ");
    if (space >= 0) {
        const QStringView attributes = name.mid(space + 1);
        name = name.left(space);
        if (!attributes.isEmpty())
            ParseAttributesView(attributes, nullptr, node);
    }
    node->Name = Intern(name);
    return node;
}

void TXmlDoc::ExtractText(QStringView& line, QStringView stopChars, QStringView& text,
                          TExtractTextOptions options) {
    const qsizetype stop = FindAny(line, 0, stopChars);
    if (stop < 0) {
        text = line;
        line = QStringView();
        return;
    }
    text = line.left(stop);
    line = line.mid(options.Contains(etoDeleteStopChar) ? stop + 1 : stop);
}

void TXmlDoc::ParseAttributes(const QString& attribStr, TXmlAttributeList* attributeList) {
    ParseAttributesView(attribStr, attributeList, nullptr);
}

// A new attribute of a node that this load made, placed in the arena: it joins the attributes that
// lie right after the node (owned by the node itself) while it follows them, and goes to the node's
// list otherwise (where an arena chunk ends). Small enough to be written out where it is used.
inline TXmlAttribute* TXmlDoc::AddLoadedAttribute(TXmlNode* node) {
    auto* attribute = new (FArena->Allocate(sizeof(TXmlAttribute))) TXmlAttribute;
    attribute->FInArena = true;
    const std::byte* runEnd = reinterpret_cast<const std::byte*>(node) + sizeof(TXmlNode) +
                              std::size_t{node->FAttributeRun} * sizeof(TXmlAttribute);
    if (!node->AttributeList.Existing() && reinterpret_cast<const std::byte*>(attribute) == runEnd)
        ++node->FAttributeRun; // owned by the node now
    else
        ListInArena(node->AttributeList, *FArena)->AppendLoaded(std::unique_ptr<TXmlAttribute>(attribute));
    return attribute;
}

void TXmlDoc::ParseAttributesView(QStringView attribStr, TXmlAttributeList* attributeList,
                                  TXmlNode* loadedNode) {
    // One pass over the attribute text with the steps of ExtractText written out: a name runs to the
    // first space or "="; after "=" everything up to the first quote of either kind is dropped; the
    // value runs to the next quote of the same kind; characters up to U+0020 are skipped in between.
    const char16_t* p = attribStr.utf16();
    const char16_t* const end = p + attribStr.size();
    const auto skipControls = [&] {
        while (p < end && *p <= 0x20)
            ++p;
    };
    skipControls();
    if (p == end)
        return;
    while (p < end) {
        const char16_t* name = p;
        p = FindEither(p, end, u' ', u'=');
        TXmlAttribute* attribute = nullptr;
        if (loadedNode) {
            attribute = AddLoadedAttribute(loadedNode);
        } else {
            auto owned = std::make_unique<TXmlAttribute>();
            attribute = owned.get();
            attributeList->AppendLoaded(std::move(owned));
        }
        attribute->Name = Intern(QStringView(name, p));
        skipControls();
        if (p == end || *p != u'=')
            continue;
        ++p;
        attribute->AttributeType = atValue;
        p = FindEither(p, end, u'\'', u'"'); // an unquoted value is dropped
        if (p == end)
            continue;
        const char16_t quote = *p++;
        const char16_t* value = p;
        p = FindEither(p, end, quote, u'&'); // one pass finds both the end and any entity reference
        const bool entities = p < end && *p == u'&';
        if (entities)
            p = FindChar(p, end, quote);
        const QStringView text(value, p);
        if (p < end)
            ++p;
        if (entities)
            attribute->SetValue(KeepUnescaped(text));
        else
            attribute->SetValue(text.size() <= SharedValueLength ? Intern(text) : KeepText(text));
        skipControls();
    }
}

} // namespace qd::xml
