#include "platform/prompts.h"

#include "platform/diskname.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace {

// Qt's dialog reads a typed text holding double quotes as a list of quoted
// names; a dialog here takes one name, so a typed text is that name whole.
class FileBox : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    QString typedName;

    void accept() override
    {
        auto* nameBox = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView"));
        const bool picked = list && list->selectionModel() && list->selectionModel()->hasSelection();
        if (!nameBox || picked || !nameBox->text().contains(u'"')) {
            QFileDialog::accept();
            return;
        }
        const QString name = directory().absoluteFilePath(nameBox->text());
        // A folder's name opens the folder, as in Qt's own handling.
        if (QFileInfo(name).isDir()) {
            setDirectory(name);
            nameBox->clear();
            return;
        }
        typedName = name;
        QDialog::accept();
    }
};

// Boxes are owned by the active window so that they stay over it. Qt's own
// file dialog everywhere: its answers can be mapped back to the bytes on disk.
class QtPrompts : public Prompts {
public:
    bool execute(FileDialog& dialog) override
    {
        FileBox box(QApplication::activeWindow(), dialog.Title, QString(), qtFilter(dialog.Filter));
        box.setOption(QFileDialog::DontUseNativeDialog);
        box.setAcceptMode(dialog.kind == FileDialog::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        // A name is taken as typed, existing or not; playing or loading it tells.
        box.setFileMode(QFileDialog::AnyFile);
        if (dialog.kind == FileDialog::Save)
            box.setOption(QFileDialog::DontConfirmOverwrite);
        if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty())
            return false;
        dialog.FileName =
            dialogAnswerName(dialog.kind, box.typedName.isEmpty() ? box.selectedFiles().constFirst() : box.typedName);
        return true;
    }

    bool selectDirectory(const QString& title, QByteArray& folder) override
    {
        const QString name =
            QFileDialog::getExistingDirectory(QApplication::activeWindow(), title, QString(),
                                              QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
        if (name.isEmpty())
            return false;
        folder = diskName(name);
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
        // Only the Abort button ends the program: Escape or the close box on a
        // box the user may not have read must not lose the playlist.
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        return box.exec() != QMessageBox::Abort;
    }
};

QtPrompts qtPrompts;
Prompts* current = &qtPrompts;

} // namespace

Prompts& prompts() { return *current; }

void setPrompts(Prompts* replacement) { current = replacement ? replacement : &qtPrompts; }

QByteArray dialogAnswerName(FileDialog::Kind kind, const QString& answer)
{
    return diskName(answer, kind == FileDialog::Save);
}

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
