// xml_bench [--dir DIR] [--sizes 10,100] [--no-qdom-large]
// Generates catalogue-shaped documents of the given sizes in MB (kept in DIR for later runs) and
// measures, for each parser in its own child process, the best of three load times (processor time
// and wall clock), the processor time of the first load and the peak resident memory (VmHWM). The
// child mode is "xml_bench --child PARSER FILE RUNS".
#include "xml/XmlDoc.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextStream>

#if QD_BENCH_QDOM
#include <QDomDocument>
#endif
#if QD_BENCH_PUGIXML
#include <pugixml.hpp>
#endif

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

// Peak resident set of this process in KiB.
qint64 PeakRssKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// A build catalogue: products with versions (Major/Minor/Release/Build), two to four Demo/Full
// editions each with CPU and Link, release notes as text and a comment now and then.
void GenerateCatalogue(const QString& path, qint64 targetBytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    QRandomGenerator random(20261212);
    const char* products[] = {"Quendrel", "QuendrelServer", "QuendrelPrintHub", "Kalvarion"};
    QByteArray out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<KalvarionUpdater>\r\n"
                     "  <!-- Build catalogue generated for the XML loading benchmark -->\r\n";
    int product = 0;
    while (out.size() + file.size() < targetBytes) {
        const QByteArray name = products[product % 4];
        out += "  <" + name + " Line=\"" + QByteArray::number(product) + "\">\r\n";
        for (int v = 0; v < 25; ++v) {
            const QByteArray major = QByteArray::number(7 + random.bounded(3));
            const QByteArray minor = QByteArray::number(random.bounded(4));
            const QByteArray release = QByteArray::number(random.bounded(40));
            const QByteArray build = QByteArray::number(1000 + random.bounded(9000));
            const QByteArray version = major + "." + minor + "." + release + "." + build;
            if (v % 10 == 0)
                out += "    <!-- " + name + " " + version + " -->\r\n";
            out += "    <Version Major=\"" + major + "\" Minor=\"" + minor + "\" Release=\"" + release +
                   "\" Build=\"" + build + "\">\r\n";
            if (v % 3 == 0)
                out += "      Release notes for " + version + ": fixes &amp; speed-ups\r\n";
            const int editions = 2 + random.bounded(3);
            for (int e = 0; e < editions; ++e) {
                const QByteArray kind = (e % 2 == 0) ? "Demo" : "Full";
                const QByteArray cpu = (e / 2 == 0) ? "x64" : "x32";
                out += "      <" + kind + " CPU=\"" + cpu +
                       "\" Link=\"http://updates.quendrel.example/builds/" + version + "/" + name + kind +
                       "-" + cpu + ".exe\"/>\r\n";
            }
            out += "    </Version>\r\n";
        }
        out += "  </" + name + ">\r\n";
        ++product;
        if (out.size() > (1 << 20)) {
            file.write(out);
            out.clear();
        }
    }
    out += "</KalvarionUpdater>\r\n";
    file.write(out);
}

// Processor time of this process (user and system) in seconds: steadier than the wall clock on a
// machine that is busy with other work.
double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// Wall-clock seconds on the monotonic clock.
double WallSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// Loads the file runs times with one parser; prints "<best CPU ms> <best wall ms> <peak KiB>".
int RunChild(const QString& parser, const QString& path, int runs) {
    double best = -1;
    double bestWall = -1;
    double first = -1; // the first load of the process, on memory that no earlier load has touched
    for (int run = 0; run < runs; ++run) {
        // Each document is freed after the clock stops: the figure is the load alone.
        std::unique_ptr<qd::xml::TXmlDoc> xmlDoc;
#if QD_BENCH_QDOM
        std::unique_ptr<QDomDocument> domDoc;
#endif
#if QD_BENCH_PUGIXML
        std::unique_ptr<pugi::xml_document> pugiDoc;
#endif
        const double cpuStart = CpuSeconds();
        const double wallStart = WallSeconds();
        if (parser == "xmldoc" || parser == "xmldoc64k") {
            xmlDoc = std::make_unique<qd::xml::TXmlDoc>();
            xmlDoc->LoadFromFile(path, parser == "xmldoc" ? 4096 : 65536);
            if (!xmlDoc->DocumentElement())
                return 2;
#if QD_BENCH_QDOM
        } else if (parser == "qdom") {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return 2;
            domDoc = std::make_unique<QDomDocument>();
            if (!domDoc->setContent(&file))
                return 2;
#endif
#if QD_BENCH_PUGIXML
        } else if (parser == "pugixml") {
            pugiDoc = std::make_unique<pugi::xml_document>();
            if (!pugiDoc->load_file(qPrintable(path)))
                return 2;
#endif
        } else if (parser != "none") {
            return 3;
        }
        const double ms = (CpuSeconds() - cpuStart) * 1000;
        const double wallMs = (WallSeconds() - wallStart) * 1000;
        std::fprintf(stderr, "run %d: %.3f ms CPU, %.3f ms wall\n", run + 1, ms, wallMs);
        if (first < 0)
            first = ms;
        if (best < 0 || ms < best)
            best = ms;
        if (bestWall < 0 || wallMs < bestWall)
            bestWall = wallMs;
    }
    std::printf("%.3f %.3f %.3f %lld\n", best, bestWall, first, static_cast<long long>(PeakRssKiB()));
    return 0;
}

struct Result {
    bool ok = false;
    double ms = 0;
    double wallMs = 0;
    double firstMs = 0;
    qint64 peakKiB = 0;
};

Result Measure(const QString& parser, const QString& path, int runs) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), parser, path, QString::number(runs)});
    Result result;
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return result;
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    result.ok = fields.size() == 4;
    result.ms = fields.value(0).toDouble();
    result.wallMs = fields.value(1).toDouble();
    result.firstMs = fields.value(2).toDouble();
    result.peakKiB = fields.value(3).toLongLong();
    return result;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == "--child")
        return RunChild(args[2], args[3], args[4].toInt());

    QString dir = QDir::tempPath() + "/qd-xml-bench";
    QList<int> sizes{10, 100};
    bool qdomLarge = true;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--dir" && i + 1 < args.size())
            dir = args[++i];
        else if (args[i] == "--sizes" && i + 1 < args.size()) {
            sizes.clear();
            for (const QString& s : args[++i].split(','))
                sizes << s.toInt();
        } else if (args[i] == "--no-qdom-large")
            qdomLarge = false;
    }
    QDir().mkpath(dir);
    QTextStream out(stdout);
    QStringList parsers{"none", "xmldoc", "xmldoc64k"};
#if QD_BENCH_QDOM
    parsers << "qdom";
#endif
#if QD_BENCH_PUGIXML
    parsers << "pugixml";
#endif
    out << "| File | Parser | Load CPU time (ms) | MB/s (CPU) | Load wall time (ms) | MB/s (wall) | First "
           "load CPU "
           "time (ms) | Peak memory (MiB) |\n|---|---|---|---|---|---|---|---|\n";
    for (int size : sizes) {
        const QString path = QStringLiteral("%1/catalogue-%2MB.xml").arg(dir).arg(size);
        const qint64 target = qint64(size) * 1000 * 1000;
        if (QFileInfo(path).size() < target)
            GenerateCatalogue(path, target);
        const double megabytes = QFileInfo(path).size() / 1e6;
        for (const QString& parser : parsers) {
            if (parser == "qdom" && size > 10 && !qdomLarge)
                continue;
            const Result r = Measure(parser, path, 3);
            if (!r.ok) {
                out << "| " << size << " MB | " << parser << " | failed | | | | | |\n";
                continue;
            }
            const auto rate = [&](double ms) {
                return parser == "none" ? QString("-") : QString::number(megabytes / (ms / 1000), 'f', 1);
            };
            out << "| " << QString::number(megabytes, 'f', 1) << " MB | " << parser << " | "
                << QString::number(r.ms, 'f', 1) << " | " << rate(r.ms) << " | "
                << QString::number(r.wallMs, 'f', 1) << " | " << rate(r.wallMs) << " | "
                << QString::number(r.firstMs, 'f', 1) << " | " << QString::number(r.peakKiB / 1024.0, 'f', 1)
                << " |\n";
            out.flush();
        }
    }
    return 0;
}
