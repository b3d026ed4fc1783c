#pragma once
#include "platform/application.h"
#include "rules/stringlist.h"
#include "platform/prompts.h"
#include "support/utf16.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

// Points HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR at a fresh temporary
// folder before the application object exists, so tests never touch the
// user's own settings or desktop. Returns that folder.
QString isolateEnvironment();

// Why this process cannot act as other users (become one, give one a file),
// or empty when it can. Judged by trying: root in a user namespace that maps
// no other ids is root by number only.
QString cannotActAsOtherUsers();

// Prompts answered from a script: each kind of box takes its answers in order.
class ScriptedPrompts : public Prompts {
public:
    ScriptedPrompts() { setPrompts(this); }
    ~ScriptedPrompts() override { setPrompts(nullptr); }

    // Answers: a file name (empty = cancel) for each file dialog.
    QList<QByteArray> files;
    QList<QByteArray> folders;
    QList<QByteArray> inputs; // the text typed, as returned on OK
    QList<bool> errorAnswers; // true = OK; OK when empty

    // What was asked.
    QList<FileDialog> dialogsShown;
    QStringList foldersAsked;
    QStringList inputCaptions, inputPrompts;
    QStringList messageCaptions, messages;
    QList<MessageIcon> messageIcons;
    QStringList errorCaptions, errors;

    bool execute(FileDialog& dialog) override;
    bool selectDirectory(const QString& title, QByteArray& folder) override;
    QByteArray inputBox(const QString& caption, const QString& prompt, const QByteArray& def) override;
    void messageBox(const QString& caption, const QString& text, MessageIcon icon) override;
    bool errorReport(const QString& caption, const QString& text) override;
};

// Runs fn and, as a window's binding of a handler does, reports what escapes it.
void runHandler(const std::function<void()>& fn);

// Replaces the main window's playlist with these entries (append rule) and selects one.
void setPlaylist(const QList<QByteArray>& paths, int selected);

// Creates the five windows in their order, as start-up does (without the guard).
void createWindows();
void destroyWindows();

#define VANTORRA_TEST_MAIN(TestObject)                                                                                 \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        isolateEnvironment();                                                                                          \
        Application app(argc, argv);                                                                                   \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
