// Requests to end the program arrive as real signals sent to this process and come out as one
// Qt signal on the event loop.
#include "platform/TerminationRequests.h"

#include <QSignalSpy>
#include <QtTest>

#include <csignal>

using qd::platform::TTerminationRequests;

namespace {

void (*HandlerOf(int number))(int) {
    struct sigaction current {};
    sigaction(number, nullptr, &current);
    return current.sa_handler;
}

} // namespace

class TestTerminationRequests : public QObject {
    Q_OBJECT

private slots:
    void eachSignalBecomesARequestOnTheEventLoop_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void eachSignalBecomesARequestOnTheEventLoop() {
        QFETCH(int, signal);
        TTerminationRequests requests;
        QVERIFY2(requests.IsListening(), qPrintable(requests.ErrorText()));
        QSignalSpy spy(&requests, &TTerminationRequests::Requested);
        // Sent to the whole process, as kill does; without a handler it would end this test.
        QCOMPARE(::kill(::getpid(), signal), 0);
        QCOMPARE(spy.count(), 0); // nothing runs inside the handler
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.count(), 1);
    }

    void severalSignalsBeforeTheLoopRunsAreOneRequest() {
        TTerminationRequests requests;
        QSignalSpy spy(&requests, &TTerminationRequests::Requested);
        QCOMPARE(::raise(SIGTERM), 0);
        QCOMPARE(::raise(SIGINT), 0);
        QVERIFY(spy.wait(5000));
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(), 1);
    }

    void anIgnoredSignalStaysIgnoredAndTheOldHandlingComesBack() {
        ::signal(SIGHUP, SIG_IGN);
        const auto before = HandlerOf(SIGTERM); // the test framework's own
        {
            TTerminationRequests requests;
            QVERIFY(requests.IsListening());
            QVERIFY(HandlerOf(SIGHUP) == SIG_IGN);
            QVERIFY(HandlerOf(SIGTERM) != before);
        }
        QVERIFY(HandlerOf(SIGHUP) == SIG_IGN);
        QVERIFY(HandlerOf(SIGTERM) == before);
        ::signal(SIGHUP, SIG_DFL);
    }
};

QTEST_GUILESS_MAIN(TestTerminationRequests)
#include "test_termination_requests.moc"
