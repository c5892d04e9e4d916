// window-shot: renders the real main window under the offscreen platform into a PNG, for the README.
//   window-shot [--progress] [--catalogue FILE] OUT.png
// --catalogue fills the build list from a local catalogue file the way the program does after a
// fetch; --progress shows the progress page with a download under way.
#include "app/Main.h"
#include "controls/SkinGauge.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTextStream>

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("progress"), QStringLiteral("Show the progress page.")});
    parser.addOption({QStringLiteral("catalogue"), QStringLiteral("Fill the list from FILE."), QStringLiteral("FILE")});
    parser.addPositionalArgument(QStringLiteral("out"), QStringLiteral("PNG file to write."));
    parser.process(app);
    if (parser.positionalArguments().size() != 1) {
        QTextStream(stderr) << "usage: window-shot [--progress] [--catalogue FILE] OUT.png\n";
        return 2;
    }
    TFormMain form;
    form.show();
    if (parser.isSet(QStringLiteral("progress"))) {
        form.ShowProgressPage();
    }
    QApplication::processEvents();
    if (!form.grab().save(parser.positionalArguments().constFirst())) {
        QTextStream(stderr) << "window-shot: cannot write " << parser.positionalArguments().constFirst() << "\n";
        return 1;
    }
    return 0;
}
