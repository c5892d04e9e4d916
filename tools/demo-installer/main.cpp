// demo-installer: stands in for a real Quendrel installer in the demo. It shows a short message that
// it ran, and exits when the user presses Finish (or after half a minute).
// For tests it records its own run: with QD_DEMO_INSTALLER_LOG set, it appends a line "started <its
// path>" when it starts and "finished" when it ends to that file; QD_DEMO_INSTALLER_FINISH_MS sets
// how long it waits for Finish.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

void Record(const QString& line) {
    const QString path = qEnvironmentVariable("QD_DEMO_INSTALLER_LOG");
    QFile log(path);
    if (!path.isEmpty() && log.open(QIODevice::Append | QIODevice::Text)) {
        log.write((line + QLatin1Char('\n')).toUtf8());
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    Record(QStringLiteral("started ") + QDir::toNativeSeparators(QApplication::applicationFilePath()));
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Quendrel Setup (demo)"));
    dialog.setStyleSheet(
        QStringLiteral("QDialog { background: #23272e; } QLabel { color: #f0f1f2; }"
                       "QPushButton { color: #f0f1f2; background: #3a414c;"
                       " border: 1px solid #4a5260; border-radius: 4px; padding: 4px 16px; }"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* title = new QLabel(QStringLiteral("<h2>Quendrel demo installer</h2>"), &dialog);
    auto* text = new QLabel(QStringLiteral("This program stands in for the Quendrel installer.<br>"
                                           "It was downloaded and started as <b>%1</b>.<br><br>"
                                           "Nothing has been installed. Press Finish to end it;<br>"
                                           "Quendrel Downloader then removes the file and closes.")
                                .arg(QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toHtmlEscaped()),
                            &dialog);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("Finish"), QDialogButtonBox::AcceptRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addWidget(buttons);
    bool finishSet = false;
    const int finishMs = qEnvironmentVariableIntValue("QD_DEMO_INSTALLER_FINISH_MS", &finishSet);
    QTimer::singleShot(finishSet ? finishMs : 30000, &dialog, &QDialog::accept);
    dialog.exec();
    Record(QStringLiteral("finished"));
    return 0;
}
