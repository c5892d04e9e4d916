// TerminationRequests: tells the program, on its GUI thread and through its event loop, that the
// session asked it to end. On Linux these are the signals SIGTERM, SIGINT and SIGHUP (a logout,
// Ctrl+C in a terminal, a kill). The signal handler does nothing but write one byte to a pipe; a
// socket notifier reads it on the thread that owns the object, which then emits Requested.
// While the object lives those signals no longer end the process by themselves; a signal that was
// ignored when the object was made (nohup) stays ignored. Make one object at a time, on the GUI
// thread; destroying it puts back the handling it found.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace qd::platform {

class TTerminationRequests : public QObject {
    Q_OBJECT
public:
    explicit TTerminationRequests(QObject* parent = nullptr);
    ~TTerminationRequests() override;

    // False when the requests cannot be heard (ErrorText says why); the signals then keep their
    // default effect and end the process.
    bool IsListening() const { return FListening; }
    QString ErrorText() const { return FErrorText; }

signals:
    // The session asked the program to end. Emitted once for each batch of requests that arrived
    // since the last emission.
    void Requested();

private:
    void ReadPendingRequests();
    void RestoreHandlers();

    struct TSavedHandlers;
    std::unique_ptr<TSavedHandlers> FSaved;
    bool FListening = false;
    QString FErrorText;
};

} // namespace qd::platform
