#include "platform/prompts.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace {

class QtPrompts : public Prompts {
public:
    bool execute(FileDialog& dialog) override
    {
        QString name;
        if (dialog.kind == FileDialog::Open)
            name = QFileDialog::getOpenFileName(QApplication::activeWindow(), dialog.Title, QString(), qtFilter(dialog.Filter));
        else
            name = QFileDialog::getSaveFileName(QApplication::activeWindow(), dialog.Title, QString(), qtFilter(dialog.Filter),
                                                nullptr, QFileDialog::DontConfirmOverwrite);
        if (name.isEmpty())
            return false;
        dialog.FileName = QFile::encodeName(name);
        return true;
    }

    bool selectDirectory(const QString& title, QByteArray& folder) override
    {
        const QString name = QFileDialog::getExistingDirectory(QApplication::activeWindow(), title);
        if (name.isEmpty())
            return false;
        folder = QFile::encodeName(name);
        return true;
    }

    QByteArray inputBox(const QString& caption, const QString& prompt, const QByteArray& def) override
    {
        bool ok = false;
        const QString text = QInputDialog::getText(QApplication::activeWindow(), caption, prompt, QLineEdit::Normal,
                                                   QString::fromUtf8(def), &ok);
        return ok ? text.toUtf8() : def;
    }

    void messageBox(const QString& caption, const QString& text, MessageIcon icon) override
    {
        QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::Information, caption, text,
                        QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
    }

    bool errorReport(const QString& caption, const QString& text) override
    {
        QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok | QMessageBox::Abort,
                        QApplication::activeWindow());
        return box.exec() != QMessageBox::Abort;
    }
};

QtPrompts qtPrompts;
Prompts* current = &qtPrompts;

} // namespace

Prompts& prompts() { return *current; }

void setPrompts(Prompts* replacement) { current = replacement ? replacement : &qtPrompts; }

QString qtFilter(const QByteArray& filter)
{
    const QList<QByteArray> parts = filter.split('|');
    QStringList choices;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = QString::fromUtf8(parts[i + 1]);
        patterns.replace(u';', u' ');
        choices << QString::fromUtf8(parts[i]) + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return choices.join(u";;");
}
