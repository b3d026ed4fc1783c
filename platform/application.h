#pragma once
#include <QApplication>
#include <exception>
#include <utility>

// The application object. A handler's failure is reported at the handler's
// own boundary (guarded below); notify is only the last resort for anything
// that escapes elsewhere.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The busy cursor while it lives, restored also when the work throws.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// The program's window icon, decoded once.
const QIcon& programIcon();

// The report's text for a failure message: full stop added, then the two fixed lines.
QString errorReportText(const QString& message);
// Shows the default error report; Abort ends the process at once with exit code 0.
// A SystemError's message is shown byte for byte, a zero byte as U+FFFD.
void reportError(const std::exception& error);

// Runs a handler where the framework calls into the system (a signal, an
// event, a key preview): a throw must not unwind through Qt's frames, so its
// failure is reported here and goes no further. False when the handler failed.
template <typename Handler>
bool guarded(Handler&& handler) noexcept
{
    try {
        std::forward<Handler>(handler)();
        return true;
    } catch (const std::exception& error) {
        reportError(error);
    }
    return false;
}

// Binds a window's handler to a signal behind the error boundary. The handler
// takes the first of the signal's arguments, as a slot would; called directly,
// it still throws to its caller.
template <typename Sender, typename Signal, typename Window, typename... Args>
QMetaObject::Connection bindHandler(Sender* sender, Signal signal, Window* window, void (Window::*handler)(Args...))
{
    return QObject::connect(sender, signal, window, [window, handler](Args... args) {
        guarded([&] { (window->*handler)(std::forward<Args>(args)...); });
    });
}

// The same for a key handler (the key is set to 0 to consume it): a key
// whose handler failed goes no further, as no control may act on it then.
template <typename Sender, typename Signal, typename Window>
QMetaObject::Connection bindKeyHandler(Sender* sender, Signal signal, Window* window, void (Window::*handler)(int&))
{
    return QObject::connect(sender, signal, window, [window, handler](int& key) {
        if (!guarded([&] { (window->*handler)(key); }))
            key = 0;
    });
}
