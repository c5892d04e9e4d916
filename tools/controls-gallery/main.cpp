// controls-gallery: renders the gauge and the check list box, with the built-in skin and without,
// on the offscreen platform, and writes the pictures as PNG files.
// Usage: controls-gallery [output folder]   (default: docs)
#include "controls/SkinCheckListBox.h"
#include "controls/SkinGauge.h"
#include "controls/SkinManager.h"
#include "controls/SkinWidgets.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>

#include <cstdio>

namespace {

// A fixed family and pixel size keep the rendered text from depending on the machine's default
// font or screen resolution.
QFont ControlFont(int pixels) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    return font;
}

// The list page's build list and the progress page's gauge, on one page.
QImage RenderPage(bool skinned, TSkinManager& skin) {
    // Switches the shared skin manager before the page is built. Both page renders use the same
    // manager.
    skin.SetActive(skinned);
    TSkinPanel page;
    page.resize(515, 330);
    // Without the skin, the panel fills its own background, so the plain picture has a painted
    // background.
    if (!skinned) {
        page.setAutoFillBackground(true);
    }
    auto* list = new TSkinCheckListBox(&page);
    list->setGeometry(32, 24, 444, 184);
    list->setFont(ControlFont(16));
    QPalette palette = list->palette();
    palette.setColor(QPalette::Text, skinned ? QColor(240, 241, 242) : QColor(Qt::black));
    list->setPalette(palette);
    list->SetItemHeight(30);
    for (const char* build :
         {"Quendrel x64 V 9.0.3.120", "Quendrel x64 V 9.0.2.117", "Quendrel x64 V 9.0.1.104",
          "Quendrel x64 V 9.0.0.98", "Quendrel x64 V 8.9.7.90"}) {
        list->AddItem(QString::fromLatin1(build), nullptr);
    }
    // Row 0 is checked, rows 1 to 4 are disabled and row 2 is made current. One picture thus shows
    // checked, disabled and current rows.
    list->SetChecked(0, true);
    for (int row = 1; row < list->Count(); ++row) {
        list->SetItemEnabled(row, false);
    }
    list->SetItemIndex(2);

    auto* gauge = new TSkinGauge(&page);
    gauge->setGeometry(24, 240, 393, 48);
    gauge->setFont(ControlFont(16));
    gauge->SetForeColor(Qt::black);
    gauge->SetSuffix(QStringLiteral("% Downloading [Kb/s 512.00]"));
    gauge->SetProgress(42);

    // Showing the page and processing events lets the widgets lay out and paint before focus is
    // set and the picture is grabbed.
    page.show();
    QCoreApplication::processEvents();
    list->setFocus();
    // Only when skinned, steps the animation until its position lies between -40 and 9000. The
    // plain gauge is never advanced.
    while (skinned && (gauge->AnimationPosition() < -40 || gauge->AnimationPosition() > 9000)) {
        gauge->AnimationTick(); // the light spot halfway along the fill
    }
    QCoreApplication::processEvents();
    return page.grab().toImage();
}

// Every kind of gauge at 65 %, without and with the skin.
QImage RenderKinds(TSkinManager& skin) {
    // The sheet has room for two columns and five rows. Each kind's value is used directly as its
    // row index.
    const int width = 180, height = 60, gap = 12;
    QImage sheet(2 * width + 3 * gap, 5 * (height + gap) + gap, QImage::Format_RGB32);
    sheet.fill(QColor(0x23, 0x27, 0x2e));
    for (int column = 0; column < 2; ++column) {
        // Column 0 renders without the skin and column 1 with it.
        skin.SetActive(column == 1);
        for (int kind = gkText; kind <= gkNeedle; ++kind) {
            TSkinGauge gauge;
            gauge.resize(width, height);
            gauge.setFont(ControlFont(14));
            gauge.SetKind(static_cast<TSkinGaugeKind>(kind));
            gauge.SetAnimated(false);
            gauge.SetProgress(65);
            // Skinned gauges from gkPie on get a blue fore colour; earlier kinds keep their
            // default.
            if (column == 1 && kind >= gkPie) {
                gauge.SetForeColor(QColor(0x3d, 0x6f, 0xb6));
            }
            QPainter painter(&sheet);
            // Each gauge is rendered to an image and drawn into its cell, offset by gap from the
            // sheet's edge and from the other cells.
            painter.drawImage(gap + column * (width + gap), gap + kind * (height + gap), gauge.Render());
        }
    }
    return sheet;
}

bool Save(const QImage& image, const QString& path) {
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("wrote %s (%dx%d)\n", qPrintable(path), image.width(), image.height());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Chooses the offscreen platform unless the caller set one, so the tool runs without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs"));
    TSkinManager skin;
    bool ok = Save(RenderPage(true, skin), out.filePath(QStringLiteral("controls-skinned.png")));
    // Save is called before '&& ok', so every picture is written even after an earlier failure.
    // The exit code is 1 if any save failed.
    ok = Save(RenderPage(false, skin), out.filePath(QStringLiteral("controls-plain.png"))) && ok;
    ok = Save(RenderKinds(skin), out.filePath(QStringLiteral("gauge-kinds.png"))) && ok;
    return ok ? 0 : 1;
}
