// xmldump [--case-insensitive] [--preserve-whitespace] [--parse-pi] [--cleared] [--write] FILE
// Loads FILE into a new document (with --cleared, into one after Clear: no header, byte-order-mark
// detection on) and prints its tree, or with --write the document written back as text.
#include "platform/FileStreams.h"
#include "xml/XmlDoc.h"
#include "xml/XmlDump.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstring>

using namespace qd::xml;

namespace {

int Usage() {
    std::fputs("usage: xmldump [--case-insensitive] [--preserve-whitespace] [--parse-pi] [--cleared] "
               "[--write] FILE\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    TXmlDoc doc;
    bool write = false;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--case-insensitive") == 0)
            doc.Options.Include(doCaseInsensitive);
        else if (std::strcmp(arg, "--preserve-whitespace") == 0)
            doc.Options.Include(doPreserveWhiteSpace);
        else if (std::strcmp(arg, "--parse-pi") == 0)
            doc.Options.Include(doParseProcessingInstr);
        else if (std::strcmp(arg, "--cleared") == 0)
            doc.Clear();
        else if (std::strcmp(arg, "--write") == 0)
            write = true;
        else if (file == nullptr && arg[0] != '-')
            file = arg;
        else
            return Usage();
    }
    if (file == nullptr)
        return Usage();
    try {
        doc.LoadFromFile(QString::fromLocal8Bit(file), 4096);
    } catch (const EFOpenError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    QFile out;
    if (!qd::platform::OpenStandardOutput(out))
        return 1;
    if (write)
        doc.SaveToStream(&out);
    else
        out.write(DumpDocument(doc));
    out.flush();
    return 0;
}
