// Gauge repainting: sets Progress and Suffix 10,000 times on a shown 393 x 48 gauge with the
// built-in skin (offscreen platform), as the download loop does, and reports the time per update.
// Every write repaints at once, so this measures the whole paint path.
#include "controls/SkinGauge.h"
#include "controls/SkinManager.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

double MeasureMsPerUpdate(TSkinGauge& gauge, int updates) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < updates; ++i) {
        gauge.SetProgress(i % 101);
        gauge.SetSuffix(QStringLiteral("% Downloading [Kb/s %1]").arg(400 + (i % 977) / 7.0, 0, 'f', 2));
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e6 / updates;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    TSkinManager skin;
    QWidget window;
    window.resize(515, 310);
    auto* gauge = new TSkinGauge(&window);
    gauge->setGeometry(24, 212, 393, 48);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    gauge->setFont(font);
    window.show();
    QCoreApplication::processEvents();

    constexpr int kUpdates = 10000;
    MeasureMsPerUpdate(*gauge, 500); // warm-up: caches, glyphs
    int paints = 0;
    gauge->OnPaintText = [&paints](QObject*, QString&) { ++paints; };
    const double skinned = MeasureMsPerUpdate(*gauge, kUpdates);
    std::printf("skinned gauge: %d updates, %.4f ms per update (%d text draws)\n", kUpdates, skinned, paints);
    skin.SetActive(false);
    const double plain = MeasureMsPerUpdate(*gauge, kUpdates);
    std::printf("plain gauge:   %d updates, %.4f ms per update\n", kUpdates, plain);
    return 0;
}
