// Loads arbitrary bytes into a document and writes, dumps and searches the result. The first byte
// chooses the options: bit 0 case-insensitive, 1 preserve whitespace, 2 parse processing
// instructions, 3 compact writing, 4 load into a cleared document (byte-order-mark detection),
// 5 no byte-order mark on writing, 6-7 the buffer size (128, 1, 4096 or 7 bytes).
#include "xml/XmlDoc.h"
#include "xml/XmlDump.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

using namespace qd::xml;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t selector = data[0];
    TXmlDoc doc;
    const TXmlOption flags[] = {doCaseInsensitive, doPreserveWhiteSpace, doParseProcessingInstr, doCompact};
    for (int bit = 0; bit < 4; ++bit) {
        if (selector & (1u << bit))
            doc.Options.Include(flags[bit]);
    }
    if (selector & 0x10)
        doc.Clear();
    if (selector & 0x20)
        doc.Options.Exclude(doWriteBOM);
    const int bufferSizes[] = {128, 1, 4096, 7};
    const int bufferSize = bufferSizes[selector >> 6];

    QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    for (int pass = 0; pass < 2; ++pass) { // the second load decodes as the first one's header says
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        doc.LoadFromStream(&buffer, bufferSize);
    }
    (void)DumpDocument(doc);
    const QString written = doc.Text();
    if (TXmlNode* found = doc.ChildNodes()->FindNode(QStringLiteral("r"), {ntElement}))
        (void)found->GetAttr(QStringLiteral("a"));
    doc.SetText(written);
    (void)doc.Text();
    return 0;
}
