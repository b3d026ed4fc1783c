#pragma once
#include <QApplication>
#include <exception>

// The application object: a failure that escapes a handler reaches the
// default error report instead of ending the program.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The report's text for a failure message: full stop added, then the two fixed lines.
QString errorReportText(const QString& message);
// Shows the default error report; Abort ends the process at once with exit code 0.
void reportError(const std::exception& error);
