/*
 * Writes a document tree back out as XML text. SaveToFile opens the file and passes it to
 * SaveToStream, which may first write a UTF-8 byte-order mark and then calls WriteDocument. Text
 * saves into a memory buffer and decodes it back into a string. WriteDocument walks the tree
 * depth-first with an explicit stack of open elements rather than recursion, and collects its
 * output in a sink that encodes it in chunks. Line breaks and indents depend on doCompact, on
 * depth and on the member SkipIndent, which the nested writers share.
 */
#include "xml/XmlDoc.h"

#include "platform/FileStreams.h"
#include "platform/SystemError.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <vector>

namespace qd::xml {

QString TXmlAttribute::AsString() const {
    if (AttributeType == atSingle)
        return Name;
    // The value is always enclosed in double quotes, so Escape leaves single quotes as they are.
    return Name + QStringLiteral("=\"") + Escape(FValue) + QLatin1Char('"');
}

QString TXmlAttribute::Escape(const QString& value) {
    QString result = value;
    // The "&" must be replaced first, or the "&" of a later "&lt;" would be escaped again: "a<b"
    // gives "a&lt;b", not "a&amp;lt;b".
    result.replace(QLatin1String("&"), QLatin1String("&amp;"));
    result.replace(QLatin1String("<"), QLatin1String("&lt;"));
    result.replace(QLatin1String(">"), QLatin1String("&gt;"));
    result.replace(QLatin1String("\""), QLatin1String("&quot;"));
    return result;
}

QString TXmlAttributeList::AsString() const {
    QString result;
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        result += QLatin1Char(' ');
        result += At(i)->AsString();
    }
    return result;
}

QString TXmlDoc::Escape(const QString& value) {
    QString result = TXmlAttribute::Escape(value);
    // This runs after the attribute escape, whose "&" pass is already done, so "'" becomes
    // "&apos;" and is not escaped again.
    result.replace(QLatin1String("'"), QLatin1String("&apos;"));
    return result;
}

QString TXmlDoc::Text() {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    SaveToStream(&buffer);
    if (IsUtf8()) {
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        return decoder.decode(buffer.data());
    }
    return QString::fromLatin1(buffer.data());
}

namespace {

// Collects written text and hands it to the stream in encoded chunks.
class TTextSink {
public:
    TTextSink(QIODevice* stream, bool utf8)
        : FStream(stream), FEncoder(utf8 ? QStringConverter::Utf8 : QStringConverter::Latin1) {}
    ~TTextSink() = default;
    TTextSink& operator<<(QStringView text) {
        FText += text;
        // Text is encoded and written once 64 Ki characters have gathered, which keeps the
        // buffered text small.
        if (FText.size() >= 64 * 1024)
            Flush();
        return *this;
    }
    void Flush() {
        if (FText.isEmpty())
            return;
        const QByteArray bytes = FEncoder.encode(FText);
        FStream->write(bytes);
        FText.clear();
    }

private:
    QIODevice* FStream;
    QStringEncoder FEncoder;
    QString FText;
};

} // namespace

TXmlDoc& TXmlDoc::SaveToFile(const QString& fileName) {
    QFile file;
    if (const int code = platform::OpenForWriting(fileName, file); code != 0) {
        throw EFCreateError(
            QStringLiteral("Cannot create file \"%1\". %2")
                .arg(QFileInfo(fileName).absoluteFilePath(), platform::SystemErrorMessage(code)));
    }
    return SaveToStream(&file);
}

TXmlDoc& TXmlDoc::SaveToStream(QIODevice* stream) {
    const bool utf8 = IsUtf8();
    // The mark is written only at stream position 0, so a document written after other data gets
    // no mark in the middle.
    if (utf8 && Options.Contains(doWriteBOM) && stream->pos() == 0)
        stream->write("\xEF\xBB\xBF", 3);
    WriteDocument(stream, utf8);
    return *this;
}

void TXmlDoc::WriteDocument(QIODevice* stream, bool utf8) {
    if (Options.Contains(doCompact))
        LineBreak.clear();
    SkipIndent = false;
    const bool compact = Options.Contains(doCompact);
    TTextSink out(stream, utf8);
    const TXmlNode* firstTopLevel = ChildNodes()->Count() > 0 ? ChildNodes()->Get(0) : nullptr;
    QString indents; // NodeIndentStr repeated; the prefix at depth d is its first d * size characters

    // One frame per open element: its next child to write and its depth.
    struct Frame {
        const TXmlNode* node;
        int nextChild;
        int depth;
    };
    std::vector<Frame> open;
    const auto prefix = [&](int depth) -> QStringView {
        if (compact || depth == 0)
            return {};
        // For example, with a two-character NodeIndentStr and depth 3, length is 6; indents grows
        // to 6 characters and its first 6 are returned.
        const qsizetype length = depth * NodeIndentStr.size();
        while (indents.size() < length)
            indents += NodeIndentStr;
        return QStringView(indents).left(length);
    };
    const auto opening = [&](const TXmlNode* node, int depth) {
        // The first top-level node gets no leading break. After text, the next tag follows it
        // directly, so no whitespace is added to mixed content. The flag is cleared once it has
        // been used.
        if (node == firstTopLevel || SkipIndent) {
            SkipIndent = false;
            return QString(QLatin1Char('<'));
        }
        QString text = LineBreak;
        text += prefix(depth);
        text += QLatin1Char('<');
        return text;
    };
    const auto closeElement = [&](const Frame& frame) {
        // The closing tag goes on its own line only for an element with children whose last output
        // was not text.
        if (frame.node->HasChildNodes() && !SkipIndent)
            out << LineBreak << prefix(frame.depth);
        out << u"</" << frame.node->Name << u">";
    };
    const auto attributes = [](const TXmlNode* node) {
        QString text;
        const int count = node->AttributeCount();
        for (int i = 0; i < count; ++i) {
            text += QLatin1Char(' ');
            text += node->AttributeAt(i)->AsString();
        }
        return text;
    };
    // Writes one node; an element with children is left open on the stack.
    const auto writeNode = [&](const TXmlNode* node, int depth) {
        // This is called for every node, including CDATA and text, which never write it. Each such
        // call still clears SkipIndent.
        const QString open1 = opening(node, depth);
        switch (node->NodeType) {
        case ntComment:
            out << open1 << u"!--" << node->Text << u"-->";
            return;
        case ntDocType:
            out << open1 << u"!DOCTYPE " << node->Text << u">";
            return;
        case ntCData:
            out << u"<![CDATA[" << node->Text << u"]]>";
            return;
        case ntText:
            out << node->Text;
            // The node after this text, or its parent's closing tag, follows it with no break.
            SkipIndent = true;
            return;
        case ntProcessingInstr:
            // An instruction read with doParseProcessingInstr and no attributes has no text; its target
            // is written then, so that it is not lost.
            if (node->AttributeCount() > 0 || node->Text.isEmpty())
                out << open1 << u"?" << node->Name << attributes(node) << u"?>";
            else
                out << open1 << u"?" << node->Text << u"?>";
            return;
        case ntXmlDecl:
            out << open1 << u"?" << node->Name << attributes(node) << u"?>";
            return;
        case ntElement:
        case ntDocument:
            break;
        }
        out << open1 << node->Name << attributes(node);
        // An element with neither text nor children is self-closed, for example <a x="1"/>.
        if (node->Text.isEmpty() && !node->HasChildNodes()) {
            out << u"/>";
            return;
        }
        out << u">";
        if (!node->Text.isEmpty()) {
            out << Escape(node->Text);
            // The text comes before any children, and the first child follows it without a break.
            if (node->HasChildNodes())
                SkipIndent = true;
        }
        if (node->HasChildNodes())
            open.push_back({node, 0, depth});
        else
            out << u"</" << node->Name << u">";
    };

    const TXmlNodeList& topLevel = *ChildNodes();
    for (int i = 0; i < topLevel.Count(); ++i) {
        writeNode(topLevel.Get(i), 0);
        // Each turn either writes the top frame's next child (which may push a new frame) or
        // closes the top frame. This gives depth-first order without recursion.
        while (!open.empty()) {
            Frame& frame = open.back();
            if (frame.nextChild < frame.node->ChildNodes.ItemCount()) {
                const TXmlNode* child = frame.node->ChildNodes->Get(frame.nextChild++);
                writeNode(child, frame.depth + 1);
            } else {
                // The frame is copied because pop_back destroys the element that frame refers to.
                const Frame done = frame;
                open.pop_back();
                closeElement(done);
            }
        }
    }
    // The sink's destructor does not flush, so this call writes the last chunk of fewer than 64 Ki
    // characters.
    out.Flush();
}

} // namespace qd::xml
