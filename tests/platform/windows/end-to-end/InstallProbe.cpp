// InstallProbe: a Qt generic plugin, used only by the Windows end-to-end test, that plays the user of
// the program it is loaded into (the program's argument "-plugin qdinstallprobe", the plugin in the
// generic/ folder beside the program), without any help from the program.
//
// Every 50 ms it looks at the application's windows:
// - a message box: it writes "box: <text>" and closes the box;
// - the main window listing builds, the first time: one "row: <text>" per row of each visible list,
//   then "click: <text>" and a click on the "Download And Install" button;
// - the list shown again after that click (the download was refused): "list again", and it closes
//   the window, so the program ends the way it does when the user closes it.
// Each line is appended to the file named by QD_PROBE_REPORT, which is opened afresh for every line:
// the program may end on its own at any time (after the installer has run, it closes itself), and
// the demo installer, which inherits the environment and appends its own lines, may write in between.
// The probe acts only in the program named by QD_PROBE_PROGRAM (a file name such as "Program.exe").
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGenericPlugin>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {

const QString kInstallButton = QStringLiteral("Download And Install");

class InstallProbe : public QObject {
    Q_OBJECT
public:
    InstallProbe() : report_(qEnvironmentVariable("QD_PROBE_REPORT")) {
        connect(&timer_, &QTimer::timeout, this, &InstallProbe::Look);
        timer_.start(50);
    }

private:
    void Write(const QString& line) const {
        QFile report(report_);
        if (report.open(QIODevice::Append)) {
            report.write((line + QLatin1Char('\n')).toUtf8());
        }
    }

    void Look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                Write(QStringLiteral("box: ") + box->text());
            } else {
                Write(QStringLiteral("dialog: ") + modal->windowTitle());
            }
            modal->close();
            return;
        }
        QPushButton* button = VisibleInstallButton();
        if (button == nullptr) {
            return;
        }
        if (clicked_) {
            Write(QStringLiteral("list again"));
            timer_.stop();
            for (QWidget* window : QApplication::topLevelWidgets()) {
                window->close();
            }
            return;
        }
        const QStringList rows = VisibleRows();
        if (rows.isEmpty()) {
            return;
        }
        for (const QString& row : rows) {
            Write(QStringLiteral("row: ") + row);
        }
        Write(QStringLiteral("click: ") + button->text());
        clicked_ = true;
        // Clicked once this look is over: the program's handler runs the whole download, and the
        // boxes it shows need this timer to fire again, which it does not while its slot is running.
        QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
    }

    static QPushButton* VisibleInstallButton() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            for (QPushButton* button : window->findChildren<QPushButton*>()) {
                if (button->isVisible() && button->isEnabled() && button->text() == kInstallButton) {
                    return button;
                }
            }
        }
        return nullptr;
    }

    static QStringList VisibleRows() {
        QStringList rows;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            for (const QListWidget* list : window->findChildren<QListWidget*>()) {
                if (!list->isVisible()) {
                    continue;
                }
                for (int row = 0; row < list->count(); ++row) {
                    rows << list->item(row)->text();
                }
            }
        }
        return rows;
    }

    const QString report_;
    QTimer timer_;
    bool clicked_ = false;
};

class InstallProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "InstallProbe.json")
public:
    QObject* create(const QString& name, const QString&) override {
        const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        if (name.compare(QLatin1String("qdinstallprobe"), Qt::CaseInsensitive) != 0 ||
            program.compare(qEnvironmentVariable("QD_PROBE_PROGRAM"), Qt::CaseInsensitive) != 0) {
            return nullptr;
        }
        return new InstallProbe;
    }
};

} // namespace

#include "InstallProbe.moc"
