/*
 * Writes a document's tree as plain ASCII text, one line per node, for inspection and comparison.
 * DumpDocument walks the tree depth-first with an explicit stack and numbers nodes in visit order.
 * Every name, text, attribute value and the encoding passes through QuoteForDump, which keeps each
 * line ASCII, so the final conversion to Latin-1 loses nothing. The header and document element
 * are matched by pointer during the walk and reported by their numbers afterwards.
 */
#include "xml/XmlDump.h"

#include "xml/XmlDoc.h"

#include <utility>
#include <vector>

namespace qd::xml {

namespace {

// A value outside the listed cases is printed as "unknown".
const char* TypeName(TXmlNodeType type) {
    switch (type) {
    case ntElement:
        return "element";
    case ntText:
        return "text";
    case ntCData:
        return "cdata";
    case ntProcessingInstr:
        return "pi";
    case ntComment:
        return "comment";
    case ntDocument:
        return "document";
    case ntDocType:
        return "doctype";
    case ntXmlDecl:
        return "xmldecl";
    }
    return "unknown";
}

// A negative number means no visited node matched. For example, -1 gives "none" and 3 gives "#3".
QByteArray NodeReference(qsizetype number) {
    return number < 0 ? QByteArray("none") : "#" + QByteArray::number(number);
}

} // namespace

QString QuoteForDump(QStringView text) {
    QString result;
    result.reserve(text.size() + 2);
    result += QLatin1Char('"');
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'\\':
            result += QLatin1String("\\\\");
            break;
        case u'"':
            result += QLatin1String("\\\"");
            break;
        case u'\n':
            result += QLatin1String("\\n");
            break;
        case u'\r':
            result += QLatin1String("\\r");
            break;
        case u'\t':
            result += QLatin1String("\\t");
            break;
        default:
            if (u < 0x20 || u > 0x7E)
                result += QLatin1String("\\u") +
                          QString::number(u, 16).toUpper().rightJustified(4, QLatin1Char('0'));
            else
                result += c;
        }
    }
    result += QLatin1Char('"');
    return result;
}

QByteArray DumpDocument(const TXmlDoc& doc) {
    QByteArray out;
    const TXmlNode* root = doc.ChildNodes()->Parent;
    qsizetype number = 0;
    qsizetype header = -1;
    qsizetype documentElement = -1;
    // Pre-order walk with an explicit stack of (node, depth); children are pushed in reverse.
    std::vector<std::pair<const TXmlNode*, int>> pending{{root, 0}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        // Both numbers stay -1, printed as "none", when no visited node equals the document's
        // pointer.
        if (node == doc.Header())
            header = number;
        if (node == doc.DocumentElement())
            documentElement = number;
        QString line(depth * 2, QLatin1Char(' '));
        line += QStringLiteral("#%1 %2 name=%3 text=%4")
                    .arg(number)
                    .arg(QLatin1String(TypeName(node->NodeType)), QuoteForDump(node->Name),
                         QuoteForDump(node->Text));
        for (int i = 0; i < node->AttributeList->Count(); ++i) {
            const TXmlAttribute* attribute = node->AttributeList->Get(i);
            line += QStringLiteral(" @") + QuoteForDump(attribute->Name);
            // Attributes of any other type are printed as the bare name.
            if (attribute->AttributeType == atValue)
                line += QLatin1Char('=') + QuoteForDump(attribute->Value());
        }
        out += line.toLatin1();
        out += '\n';
        ++number;
        // Children are pushed last-to-first so the first child is popped next. A root with
        // children A and B yields #0 for the root, #1 for A and all of A's subtree, and only then
        // B.
        for (int i = node->ChildNodes->Count() - 1; i >= 0; --i)
            pending.emplace_back(node->ChildNodes->Get(i), depth + 1);
    }
    out += "Header " + NodeReference(header) + '\n';
    out += "DocumentElement " + NodeReference(documentElement) + '\n';
    out += "Encoding " + QuoteForDump(doc.Encoding()).toLatin1() + '\n';
    return out;
}

} // namespace qd::xml
