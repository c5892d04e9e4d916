// Closing the window from inside a handler that pumps messages ends the program only after that
// handler has returned to the main loop. Its own executable: once the application has quit, every
// later local event loop of the process returns at once.
#include "AppFixture.h"

#include "app/Main.h"
#include "platform/MessagePump.h"

#include <QtTest>

class TestLifecycle : public QObject {
    Q_OBJECT

private slots:
    void closeInsideANestedLoopEndsTheProgramAfterTheHandler() {
        AppFixture app;
        app.ServeCatalogue(CatalogueXml(R"(<V Major="9">)" + Edition("Demo", "x64", "a.exe") + "</V>"));
        QVERIFY2(app.Start(), qPrintable(app.ServerError()));
        TFormMain form;
        form.ShowMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QStringList order;
        bool flagSeenInLoop = false;
        QTimer::singleShot(0, &form, [&] {
            order << "handler starts";
            QTimer::singleShot(30, &form, [&] {
                order << "window closed";
                form.close();
            });
            for (int pass = 0; pass < 20 && !form.HTTP_DOWNLOAD_ABORT; ++pass) {
                qd::platform::SleepThenProcessMessages(10);
            }
            flagSeenInLoop = form.HTTP_DOWNLOAD_ABORT;
            // The handler goes on after the close, pumping messages as before.
            for (int pass = 0; pass < 5; ++pass) {
                qd::platform::SleepThenProcessMessages(10);
            }
            order << "handler returns";
        });
        connect(qApp, &QCoreApplication::aboutToQuit, &form, [&] { order << "quit"; });
        QTimer failsafe;
        failsafe.setSingleShot(true);
        connect(&failsafe, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
        failsafe.start(10000);

        const int rc = QApplication::exec();
        order << "main loop ended";

        QCOMPARE(rc, 0);
        QVERIFY(flagSeenInLoop);
        QVERIFY(form.WasClosed());
        QCOMPARE(order, QStringList({"handler starts", "window closed", "handler returns", "quit",
                                     "main loop ended"}));
    }
};

QTEST_MAIN(TestLifecycle)
#include "test_lifecycle.moc"
