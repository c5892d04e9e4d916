// catalogue-dump FILE: reads a catalogue file the way the program does and prints the table, the
// catalogue's expiry time and the captions the build list would show on an x64 and on an x32 machine
// (in a build without trusted keys).
#include "app/Catalogue.h"
#include "xml/XmlDump.h"

#include <QCoreApplication>
#include <QTextStream>

#include <exception>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() != 2) {
        err << "usage: catalogue-dump FILE\n";
        return 2;
    }
    auto table = std::make_unique<TKAUpdateSWTable>();
    std::int32_t count = 0;
    QString expires;
    try {
        qd::app::FillCatalogueFromXML(args.at(1), QStringLiteral("Quendrel"), *table, count, &expires);
    } catch (const std::exception& error) {
        err << QString::fromStdString(error.what()) << "\n";
        return 1;
    }
    out << "entries " << count << "\n";
    out << "expires " << (expires.isEmpty() ? QStringLiteral("-") : expires) << "\n";
    for (std::int32_t i = 0; i < count; ++i) {
        const TKAUpdateSW& e = (*table)[static_cast<std::size_t>(i)];
        out << i << " demo=" << int(e.Demo) << " x64=" << int(e.isX64) << " version=" << e.VMajor << '.'
            << e.VMinor << '.' << e.VRelease << '.' << e.VBuild << " link=" << qd::xml::QuoteForDump(e.Link)
            << " size=" << (e.Size >= 0 ? QString::number(e.Size) : QStringLiteral("-"))
            << " sha256=" << (e.Sha256.isEmpty() ? QStringLiteral("-") : e.Sha256) << "\n";
    }
    for (const bool is64 : {true, false}) {
        for (const int i : qd::app::ListedEntries(*table, count, is64, true)) {
            out << (is64 ? "x64 " : "x32 ")
                << qd::xml::QuoteForDump(qd::app::BuildCaption(is64, (*table)[static_cast<std::size_t>(i)]))
                << "\n";
        }
    }
    return 0;
}
