// window-shot: renders the real main window under the offscreen platform into a PNG, for the README.
//   window-shot [--progress] [--catalogue FILE] OUT.png
// --catalogue fills the build list from a local catalogue file the way the program does after a
// fetch; --progress shows the progress page with a download under way.
#include "app/Main.h"
#include "app/InstallText.h"
#include "controls/SkinCheckListBox.h"
#include "controls/SkinGauge.h"
#include "controls/SkinWidgets.h"
#include "platform/CpuArch.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTextStream>

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("progress"), QStringLiteral("Show the progress page.")});
    parser.addOption(
        {QStringLiteral("catalogue"), QStringLiteral("Fill the list from FILE."), QStringLiteral("FILE")});
    parser.addPositionalArgument(QStringLiteral("out"), QStringLiteral("PNG file to write."));
    parser.process(app);
    if (parser.positionalArguments().size() != 1) {
        QTextStream(stderr) << "usage: window-shot [--progress] [--catalogue FILE] OUT.png\n";
        return 2;
    }
    TFormMain form;
    form.show();
    const QString catalogue = parser.value(QStringLiteral("catalogue"));
    if (!catalogue.isEmpty()) {
        form.FillFromXML(catalogue);
        form.PaintLink(qd::platform::IsX64Machine(), true);
        if (form.SkinCheckListBox1->Count() > 0) {
            form.SkinCheckListBox1->SetChecked(0, true);
            form.SkinCheckListBox1ClickCheck(nullptr);
        }
    }
    if (parser.isSet(QStringLiteral("progress"))) {
        // A download under way: the banner, the installer's name, 42 % at 512 Kb/s.
        form.SkinGauge1->SetSuffix(QStringLiteral("% Downloading"));
        form.ShowProgressPage();
        form.StartBanner();
        form.SkinLabel1->SetCaption(QStringLiteral("Quendrel-9.0.3.120-x64-Demo-Setup.exe"));
        form.SkinGauge1->SetProgress(42);
        form.SkinGauge1->SetSuffix(qd::app::RateSuffix(524288));
    }
    QApplication::processEvents();
    if (!form.grab().save(parser.positionalArguments().constFirst())) {
        QTextStream(stderr) << "window-shot: cannot write " << parser.positionalArguments().constFirst()
                            << "\n";
        return 1;
    }
    return 0;
}
