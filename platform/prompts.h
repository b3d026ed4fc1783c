#pragma once
#include <QByteArray>
#include <QString>

// A file dialog's settings and answer; the filter is "Label|*.a;*.b|Label|*.c".
struct FileDialog {
    enum Kind { Open, Save };
    Kind kind = Open;
    QString Title;
    QByteArray Filter;
    QByteArray FileName;
};

enum class MessageIcon { Information, Warning };

// Every modal box and dialog of the system, so tests can answer them.
class Prompts {
public:
    virtual ~Prompts() = default;
    // True when the user confirmed a file; FileName then holds its full path.
    virtual bool execute(FileDialog& dialog) = 0;
    // True when the user confirmed a folder; folder then holds its full path.
    virtual bool selectDirectory(const QString& title, QByteArray& folder) = 0;
    // The typed text on OK, the default on Cancel.
    virtual QByteArray inputBox(const QString& caption, const QString& prompt, const QByteArray& def) = 0;
    virtual void messageBox(const QString& caption, const QString& text, MessageIcon icon) = 0;
    // The default error report: true for OK, false for Abort.
    virtual bool errorReport(const QString& caption, const QString& text) = 0;
};

Prompts& prompts();
// Replaces the prompts in use (tests); nullptr restores the Qt ones.
void setPrompts(Prompts* replacement);

// The bytes on disk that a file dialog's answer stands for. A save goes only to
// a name the dialog could list, or to the typed text's own bytes.
QByteArray dialogAnswerName(FileDialog::Kind kind, const QString& answer);

// Converts "Label|*.a;*.b|..." into Qt's "Label (*.a *.b);;..." form.
QString qtFilter(const QByteArray& filter);
