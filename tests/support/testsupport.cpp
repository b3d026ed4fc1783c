/*
 * Prepares the program's windows and surroundings for tests. A test isolates HOME, configuration
 * and runtime folders in a private temporary tree, creates the global windows, fills the playlist
 * and runs handlers behind the program's error boundary, and destroys the windows afterwards.
 * Scripted prompts answer from queues and record every question, so a test sets its answers first
 * and checks what was asked later.
 */
#include "support/testsupport.h"

#include "about/about_unit.h"
#include "app/unit1.h"
#include "app/unit2.h"
#include "platform/listbox.h"
#include "platform/application.h"
#include "search/search_unit.h"
#include "settings/options_unit.h"

#include <QDir>
#include <cerrno>
#include <cstring>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

QString isolateEnvironment()
{
    // Static, so the tree lasts until the process ends and repeated calls reuse it.
    static QTemporaryDir root;
    const QString base = root.path();
    for (const char* sub : {"home", "config", "runtime"})
        QDir(base).mkpath(sub);
    qputenv("HOME", (base + "/home").toUtf8());
    qputenv("XDG_CONFIG_HOME", (base + "/config").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (base + "/runtime").toUtf8());
    // Qt expects the runtime folder to be owner-only and warns otherwise.
    QFile::setPermissions(base + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // An explicit platform setting wins; with a display tests use xcb, without one offscreen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsSet("DISPLAY") ? "xcb" : "offscreen");
    return base;
}

QString cannotActAsOtherUsers()
{
    // Probed once per process; an empty result means switching users works.
    static const QString reason = [] {
        constexpr long other = 4242;
        // The switch happens in a child, so this process keeps its own ids.
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The kernel's calls: the C library's wrappers would reach threads the child does not have.
            const bool became = ::syscall(SYS_setgroups, 0, nullptr) == 0
                && ::syscall(SYS_setresgid, other, other, other) == 0
                && ::syscall(SYS_setresuid, other, other, other) == 0;
            ::_exit(became ? 0 : errno);
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return QStringLiteral("cannot fork to try acting as another user");
        // A child that switched exits with 0; otherwise its exit code is the errno of the failing
        // call, turned into text below.
        if (WEXITSTATUS(status) == 0)
            return QString();
        return QStringLiteral("acting as another user needs root with other users' ids at hand (%1)")
            .arg(QString::fromLocal8Bit(std::strerror(WEXITSTATUS(status))));
    }();
    return reason;
}

bool ScriptedPrompts::execute(FileDialog& dialog)
{
    dialogsShown.append(dialog);
    // An empty or missing scripted answer reads as a cancelled dialog and leaves FileName as it
    // was.
    const QByteArray answer = files.isEmpty() ? QByteArray() : files.takeFirst();
    if (answer.isEmpty())
        return false;
    dialog.FileName = answer;
    return true;
}

bool ScriptedPrompts::selectDirectory(const QString& title, QByteArray& folder)
{
    foldersAsked.append(title);
    const QByteArray answer = folders.isEmpty() ? QByteArray() : folders.takeFirst();
    if (answer.isEmpty())
        return false;
    folder = answer;
    return true;
}

QByteArray ScriptedPrompts::inputBox(const QString& caption, const QString& prompt, const QByteArray& def)
{
    inputCaptions.append(caption);
    inputPrompts.append(prompt);
    // With no scripted input left, the default comes back as if it had been accepted unchanged.
    return inputs.isEmpty() ? def : inputs.takeFirst();
}

void ScriptedPrompts::messageBox(const QString& caption, const QString& text, MessageIcon icon)
{
    messageCaptions.append(caption);
    messages.append(text);
    messageIcons.append(icon);
}

bool ScriptedPrompts::errorReport(const QString& caption, const QString& text)
{
    errorCaptions.append(caption);
    errors.append(text);
    return errorAnswers.isEmpty() ? true : errorAnswers.takeFirst();
}

void runHandler(const std::function<void()>& fn) { guarded(fn); }

void setPlaylist(const QList<QByteArray>& paths, int selected)
{
    // Both the visible list and OriginalPaths are emptied before appending, so no earlier entry
    // remains in either.
    Form1->PlayList->Items().clear();
    Form1->OriginalPaths.lines.clear();
    for (const QByteArray& path : paths)
        Form1->AppendEntry(path);
    Form1->PlayList->setItemIndex(selected);
}

void createWindows()
{
    Form1 = new TForm1();
    Form2 = new TForm2();
    OptionsForm = new TOptionsForm();
    search_form = new Tsearch_form();
    about_form = new Tabout_form();
}

void destroyWindows()
{
    // Deleted in the reverse order of creation; each global is then set to null so that later code
    // finds no window.
    delete about_form;
    delete search_form;
    delete OptionsForm;
    delete Form2;
    delete Form1;
    about_form = nullptr;
    search_form = nullptr;
    OptionsForm = nullptr;
    Form2 = nullptr;
    Form1 = nullptr;
}
