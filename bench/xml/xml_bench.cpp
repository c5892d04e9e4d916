// xml_bench [--dir DIR] [--sizes 10,100] [--elements 5] [--rounds 3] [--catalogue-dump EXE] [--all]
// Generates catalogue-shaped documents of the given sizes in MB and a document of N million <x/>
// elements (kept in DIR for later runs) and measures, for each parser in a child process of its own,
// the first load of the process and the best of three loads (processor time and wall clock) and the
// peak resident memory (VmHWM). The parsers run in turn, round after round, so that every parser sees
// the same machine load; each figure is the best over the rounds. With --catalogue-dump it also times
// that tool as a whole process on the 50 MB catalogue against a process that only loads the file with
// pugixml. The child modes are "xml_bench --child PARSER FILE RUNS" and "xml_bench --load-pugixml FILE".
#include "xml/XmlDoc.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextStream>

#include <algorithm>
#include <map>

#if QD_BENCH_QDOM
#include <QDomDocument>
#endif
#if QD_BENCH_PUGIXML
#include <pugixml.hpp>
#endif

#include <cstdio>
#include <ctime>
#include <memory>
#include <string_view>
#include <sys/resource.h>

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

// A document element holding count empty elements <x/>: the smallest node the format has.
void GenerateElements(const QString& path, qint64 count) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write("<r>");
    const QByteArray block = QByteArray("<x/>").repeated(1 << 16);
    qint64 left = count;
    while (left > 0) {
        const qint64 n = std::min<qint64>(left, 1 << 16);
        file.write(block.constData(), n * 4);
        left -= n;
    }
    file.write("</r>");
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

// Loads the file runs times with one parser; prints "<best CPU ms> <best wall ms> <first CPU ms> <first wall
// ms> <peak KiB>".
int RunChild(const QString& parser, const QString& path, int runs) {
    double best = -1;
    double bestWall = -1;
    double first = -1; // the first load of the process, on memory that no earlier load has touched
    double firstWall = -1;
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
        if (first < 0) {
            first = ms;
            firstWall = wallMs;
        }
        if (best < 0 || ms < best)
            best = ms;
        if (bestWall < 0 || wallMs < bestWall)
            bestWall = wallMs;
    }
    std::printf("%.3f %.3f %.3f %.3f %lld\n", best, bestWall, first, firstWall,
                static_cast<long long>(PeakRssKiB()));
    return 0;
}

struct Result {
    bool ok = false;
    double ms = 0;      // best CPU time of the loads in one process
    double wallMs = 0;  // best wall time of the loads in one process
    double firstMs = 0; // CPU time of the first load
    double firstWallMs = 0;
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
    result.ok = fields.size() == 5;
    result.ms = fields.value(0).toDouble();
    result.wallMs = fields.value(1).toDouble();
    result.firstMs = fields.value(2).toDouble();
    result.firstWallMs = fields.value(3).toDouble();
    result.peakKiB = fields.value(4).toLongLong();
    return result;
}

// The best of two measurements: each time the smaller, the memory the smaller.
Result Best(const Result& a, const Result& b) {
    if (!a.ok)
        return b;
    if (!b.ok)
        return a;
    Result r = a;
    r.ms = std::min(a.ms, b.ms);
    r.wallMs = std::min(a.wallMs, b.wallMs);
    r.firstMs = std::min(a.firstMs, b.firstMs);
    r.firstWallMs = std::min(a.firstWallMs, b.firstWallMs);
    r.peakKiB = std::min(a.peakKiB, b.peakKiB);
    return r;
}

// Processor time (user and system) of the child processes that have ended so far, in seconds.
double ChildrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct ProcessTime {
    double wallMs = -1; // -1 when the process failed
    double cpuMs = -1;
};

// Wall and processor time of one whole process.
ProcessTime RunProcess(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    const double cpuStart = ChildrenCpuSeconds();
    const double start = WallSeconds();
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    return {(WallSeconds() - start) * 1000, (ChildrenCpuSeconds() - cpuStart) * 1000};
}

// A process that only loads the file with pugixml, frees it and ends.
int LoadWithPugixml([[maybe_unused]] const char* path) {
#if QD_BENCH_PUGIXML
    pugi::xml_document doc;
    return doc.load_file(path) ? 0 : 2;
#else
    return 3;
#endif
}

QString Fixed(double value, int decimals = 1) {
    return QString::number(value, 'f', decimals);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--load-pugixml")
        return LoadWithPugixml(argv[2]);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == "--child")
        return RunChild(args[2], args[3], args[4].toInt());

    QString dir = QDir::tempPath() + "/qd-xml-bench";
    QList<int> sizes{10, 100};
    int elementMillions = 5;
    int rounds = 3;
    QString catalogueDump;
    bool all = false;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--dir" && i + 1 < args.size())
            dir = args[++i];
        else if (args[i] == "--sizes" && i + 1 < args.size()) {
            sizes.clear();
            for (const QString& s : args[++i].split(',', Qt::SkipEmptyParts))
                sizes << s.toInt();
        } else if (args[i] == "--elements" && i + 1 < args.size())
            elementMillions = args[++i].toInt();
        else if (args[i] == "--rounds" && i + 1 < args.size())
            rounds = std::max(1, args[++i].toInt());
        else if (args[i] == "--catalogue-dump" && i + 1 < args.size())
            catalogueDump = args[++i];
        else if (args[i] == "--all")
            all = true;
    }
    QDir().mkpath(dir);
    QTextStream out(stdout);
    QStringList parsers{"none", "xmldoc"};
    if (all)
        parsers << "xmldoc64k";
#if QD_BENCH_QDOM
    if (all)
        parsers << "qdom";
#endif
#if QD_BENCH_PUGIXML
    parsers << "pugixml";
#endif

    struct Document {
        QString label;
        QString path;
        double megabytes;
    };
    std::vector<Document> documents;
    for (int size : sizes) {
        const QString path = QStringLiteral("%1/catalogue-%2MB.xml").arg(dir).arg(size);
        const qint64 target = qint64(size) * 1000 * 1000;
        if (QFileInfo(path).size() < target)
            GenerateCatalogue(path, target);
        documents.push_back(
            {QStringLiteral("catalogue %1 MB").arg(size), path, QFileInfo(path).size() / 1e6});
    }
    if (elementMillions > 0) {
        const QString path = QStringLiteral("%1/elements-%2M.xml").arg(dir).arg(elementMillions);
        const qint64 count = qint64(elementMillions) * 1000 * 1000;
        if (QFileInfo(path).size() != count * 4 + 7)
            GenerateElements(path, count);
        documents.push_back(
            {QStringLiteral("%1 M <x/>").arg(elementMillions), path, QFileInfo(path).size() / 1e6});
    }

    // Round after round, every parser on every document in turn; the best of the rounds is kept.
    std::map<std::pair<QString, QString>, Result> results;
    for (int round = 0; round < rounds; ++round) {
        for (const Document& d : documents) {
            for (const QString& parser : parsers) {
                if (parser == "qdom" && d.megabytes > 20)
                    continue;
                const auto key = std::make_pair(d.path, parser);
                results[key] = Best(results[key], Measure(parser, d.path, 3));
            }
        }
    }

    out << "| Document | Parser | Steady load wall (ms) | MB/s | Steady load CPU (ms) | First load wall (ms) "
           "| "
           "First load CPU (ms) | Peak memory (MiB) |\n|---|---|---:|---:|---:|---:|---:|---:|\n";
    for (const Document& d : documents) {
        for (const QString& parser : parsers) {
            const auto found = results.find(std::make_pair(d.path, parser));
            if (found == results.end())
                continue;
            const Result& r = found->second;
            if (!r.ok) {
                out << "| " << d.label << " | " << parser << " | failed | | | | | |\n";
                continue;
            }
            const QString rate = parser == "none" ? QString("-") : Fixed(d.megabytes / (r.wallMs / 1000));
            out << "| " << d.label << " | " << parser << " | " << Fixed(r.wallMs) << " | " << rate << " | "
                << Fixed(r.ms) << " | " << Fixed(r.firstWallMs) << " | " << Fixed(r.firstMs) << " | "
                << Fixed(r.peakKiB / 1024.0) << " |\n";
        }
    }

    // The targets as ratios to pugixml: memory (ours / pugixml's), speed (pugixml's time / ours).
    out << "\n| Document | Peak memory, xmldoc / pugixml | Steady load speed, xmldoc / pugixml (wall) | "
           "First load speed (wall) | Steady load speed (CPU) | First load speed (CPU) |\n"
           "|---|---:|---:|---:|---:|---:|\n";
    for (const Document& d : documents) {
        const Result ours = results[std::make_pair(d.path, QStringLiteral("xmldoc"))];
        const Result pugi = results[std::make_pair(d.path, QStringLiteral("pugixml"))];
        if (!ours.ok || !pugi.ok)
            continue;
        out << "| " << d.label << " | " << Fixed(double(ours.peakKiB) / pugi.peakKiB, 2) << " | "
            << Fixed(pugi.wallMs / ours.wallMs, 2) << " | " << Fixed(pugi.firstWallMs / ours.firstWallMs, 2)
            << " | " << Fixed(pugi.ms / ours.ms, 2) << " | " << Fixed(pugi.firstMs / ours.firstMs, 2)
            << " |\n";
    }
    if (sizes.size() >= 2) {
        const Document& small = documents[0];
        const Document& large = documents[1];
        for (const QString& parser : {QStringLiteral("xmldoc"), QStringLiteral("pugixml")}) {
            const Result a = results[std::make_pair(small.path, parser)];
            const Result b = results[std::make_pair(large.path, parser)];
            if (a.ok && b.ok)
                out << "\nLinearity, " << parser << ": " << Fixed(large.megabytes / small.megabytes)
                    << " times the input, " << Fixed(b.wallMs / a.wallMs, 2)
                    << " times the steady load time, " << Fixed(b.firstWallMs / a.firstWallMs, 2)
                    << " times the first load time (wall); " << Fixed(b.ms / a.ms, 2) << " and "
                    << Fixed(b.firstMs / a.firstMs, 2) << " (CPU)\n";
        }
    }

    if (!catalogueDump.isEmpty()) {
        const QString path = QStringLiteral("%1/catalogue-50MB.xml").arg(dir);
        if (QFileInfo(path).size() < 50 * 1000 * 1000)
            GenerateCatalogue(path, 50 * 1000 * 1000);
        ProcessTime dumpBest;
        ProcessTime pugiBest;
        const auto keepBest = [](ProcessTime& best, const ProcessTime& t) {
            if (t.wallMs < 0)
                return;
            if (best.wallMs < 0 || t.wallMs < best.wallMs)
                best.wallMs = t.wallMs;
            if (best.cpuMs < 0 || t.cpuMs < best.cpuMs)
                best.cpuMs = t.cpuMs;
        };
        const int dumpRounds = std::max(rounds, 5);
        for (int round = 0; round < dumpRounds; ++round) {
            keepBest(dumpBest, RunProcess(catalogueDump, {path}));
            keepBest(pugiBest, RunProcess(QCoreApplication::applicationFilePath(), {"--load-pugixml", path}));
        }
        out << "\ncatalogue-dump on catalogue 50 MB: " << Fixed(dumpBest.wallMs) << " ms wall, "
            << Fixed(dumpBest.cpuMs)
            << " ms CPU; a process that only loads it with pugixml: " << Fixed(pugiBest.wallMs)
            << " ms wall, " << Fixed(pugiBest.cpuMs) << " ms CPU; ratio "
            << Fixed(dumpBest.wallMs / pugiBest.wallMs, 2) << " (wall), "
            << Fixed(dumpBest.cpuMs / pugiBest.cpuMs, 2) << " (CPU); best of " << dumpRounds
            << " whole processes each\n";
    }
    return 0;
}
