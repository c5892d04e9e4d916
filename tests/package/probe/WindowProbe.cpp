// WindowProbe: a Qt generic plugin, used only by the packaging test, that reports what the window of
// the program it is loaded into shows, without any help from the program. Qt loads it into any Qt
// program started with QT_QPA_GENERIC_PLUGINS=qdprobe and this build folder in QT_PLUGIN_PATH.
//
// Every 50 ms it looks at the application's windows. When a message box is up, it writes
// "box: <text>" and closes the box. When a main window is on screen, it writes "window: <title>" and
// one "row: <text>" for each row of each visible list, then closes the window, so the program ends
// the way it does when the user closes it. The report goes to the file named by QD_PROBE_REPORT,
// written whole under another name and then renamed, so that a reader never sees half of it.
#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QListWidget>
#include <QMessageBox>
#include <QSaveFile>
#include <QTimer>

namespace {

class WindowProbe : public QObject {
    Q_OBJECT
public:
    WindowProbe() {
        connect(&timer_, &QTimer::timeout, this, &WindowProbe::Look);
        timer_.start(50);
    }

private:
    void Look() {
        QStringList lines;
        QWidget* box = QApplication::activeModalWidget();
        if (auto* message = qobject_cast<QMessageBox*>(box)) {
            lines << QStringLiteral("box: ") + message->text();
        } else if (box != nullptr) {
            lines << QStringLiteral("box: ") + box->windowTitle();
        } else {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (!window->isVisible()) {
                    continue;
                }
                lines << QStringLiteral("window: ") + window->windowTitle();
                for (const QListWidget* list : window->findChildren<QListWidget*>()) {
                    if (!list->isVisible()) {
                        continue;
                    }
                    for (int row = 0; row < list->count(); ++row) {
                        lines << QStringLiteral("row: ") + list->item(row)->text();
                    }
                }
            }
        }
        if (lines.isEmpty()) {
            return;
        }
        timer_.stop();
        QSaveFile report(QString::fromLocal8Bit(qgetenv("QD_PROBE_REPORT")));
        if (report.open(QIODevice::WriteOnly)) {
            report.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
            report.commit();
        }
        if (box != nullptr) {
            box->close();
        } else {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                window->close();
            }
        }
    }

    QTimer timer_;
};

class WindowProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "WindowProbe.json")
public:
    QObject* create(const QString& name, const QString&) override {
        return name.compare(QLatin1String("qdprobe"), Qt::CaseInsensitive) == 0 ? new WindowProbe : nullptr;
    }
};

} // namespace

#include "WindowProbe.moc"
