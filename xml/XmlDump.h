// XmlDump: a plain-ASCII, one-line-per-node listing of a document's tree, used by the xmldump tool and
// by tests; QuoteForDump is shared by every tool that prints strings in the same form.
#pragma once

#include <QByteArray>
#include <QString>

namespace qd::xml {

class TXmlDoc;

// The text in double quotes with \\ \" \n \r \t escaped and every other UTF-16 code unit below 0x20 or
// above 0x7E written as \uXXXX (upper-case hex), so the result is plain ASCII.
QString QuoteForDump(QStringView text);

// The tree in document order, starting with the document node (#0, depth 0), two spaces of indentation
// per depth: "#<n> <type> name=<s> text=<s>[ @<name>=<value> | @<name>]...", then "Header #<n>" or
// "Header none", "DocumentElement #<n>" or "DocumentElement none" and "Encoding <s>". Each line ends
// with a line feed. Walks the tree without recursion.
QByteArray DumpDocument(const TXmlDoc& doc);

} // namespace qd::xml
