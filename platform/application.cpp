/*
 * Implements the last-resort error catch and the default error report. notify forwards each event
 * to QApplication; when a std::exception escapes, it reports the failure through reportError and
 * returns false, treating the event as unhandled. The report's caption is the program file's name
 * without its last extension, and its text is the failure's message passed through
 * errorReportText.
 */
#include "platform/application.h"

#include "platform/picturebox.h"
#include "platform/prompts.h"
#include "platform/windowplacement.h"
#include "rules/errors.h"

#include <QFileInfo>
#include <QIcon>
#include <unistd.h>

Application::Application(int& argc, char** argv) : QApplication(argc, argv) { installWindowPlacement(*this); }

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        reportError(error);
    }
    return false;
}

const QIcon& programIcon()
{
    static const QIcon icon(readPicture(QStringLiteral(":/icon.png")));
    return icon;
}

QString errorReportText(const QString& message)
{
    QString text = message;
    // A message that already ends in a full stop gets no second one.
    if (!text.endsWith(u'.'))
        text += u'.';
    return text + QStringLiteral("\n\nPress OK to ignore and risk data corruption.\nPress Abort to kill the program.");
}

namespace {
QString messageOf(const std::exception& error)
{
    // A SystemError's own message takes the place of what().
    const auto* system = dynamic_cast<const SystemError*>(&error);
    QString text = system ? QString::fromUtf8(system->message()) : QString::fromUtf8(error.what());
    return text.replace(QChar(u'\0'), QChar::ReplacementCharacter);
}
} // namespace

void reportError(const std::exception& error)
{
    const QString caption = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (!prompts().errorReport(caption, errorReportText(messageOf(error))))
        _exit(0);
}
