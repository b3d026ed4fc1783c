#include "platform/application.h"

#include "platform/prompts.h"

#include <QFileInfo>
#include <unistd.h>

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        reportError(error);
    }
    return false;
}

QString errorReportText(const QString& message)
{
    QString text = message;
    if (!text.endsWith(u'.'))
        text += u'.';
    return text + QStringLiteral("\n\nPress OK to ignore and risk data corruption.\nPress Abort to kill the program.");
}

void reportError(const std::exception& error)
{
    const QString caption = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (!prompts().errorReport(caption, errorReportText(QString::fromUtf8(error.what()))))
        _exit(0);
}
