// Adding, deleting, clearing, saving and loading playlist entries.
#include "rules/amprule.h"
#include "rules/medianames.h"
#include "platform/playlistdisk.h"
#include "app/unit1.h"

#include <exception>

void TForm1::btnOpenClick()
{
    if (!prompts().execute(OpenDialog1))
        return;
    const QByteArray FilePath = OpenDialog1.FileName;
    AppendEntry(FilePath);
}

void TForm1::btnOpenURLClick()
{
    QByteArray url = prompts().inputBox(version, QStringLiteral("Please enter media URL"), {});
    if (url.isEmpty())
        return;
    url = AmpRule(url);
    AppendEntry(url);
}

void TForm1::btnDeleteClick()
{
    SelectedIndex = PlayList->ItemIndex();
    if (SelectedIndex == -1)
        return;
    OriginalPaths.lines.removeAt(SelectedIndex);
    PlayList->Items().removeAt(SelectedIndex);
    const int remaining = PlayList->count();
    if (remaining > 0) {
        if (SelectedIndex >= remaining)
            SelectedIndex = remaining - 1;
        PlayList->setItemIndex(SelectedIndex);
    }
}

bool TForm1::DeleteEntry(const QPersistentModelIndex& entry)
{
    if (!entry.isValid())
        return false;
    const int row = entry.row();
    const int selected = PlayList->ItemIndex();
    if (row == selected) {
        btnDeleteClick();
        return true;
    }
    OriginalPaths.lines.removeAt(row);
    PlayList->Items().removeAt(row);
    // The list box selects the next entry when its current one goes, even
    // one the user had deselected.
    if (selected == -1)
        PlayList->setItemIndex(-1);
    SelectedIndex = PlayList->ItemIndex();
    return true;
}

void TForm1::MenuItem1Click()
{
    PlayList->Items().clear();
    OriginalPaths.lines.clear();
}

void TForm1::SaveClick()
{
    if (!prompts().execute(SaveDialog1))
        return;
    SavePlaylistFile(OriginalPaths, SaveDialog1.FileName);
    prompts().messageBox(version, QStringLiteral("Playlist saved successfully!"), MessageIcon::Information);
}

void TForm1::LoadClick()
{
    if (!prompts().execute(OpenDialog2))
        return;
    // Read first: a file that cannot be read changes nothing.
    StringList file = LoadPlaylistFile(OpenDialog2.FileName);
    OriginalPaths.Encoding = file.Encoding;
    OriginalPaths.WriteBOM = file.WriteBOM;

    // The append rule line by line, but both lists are filled in one go:
    // a large file would otherwise relayout the list box once per entry.
    QList<QByteArray>& paths = file.lines;
    for (QByteArray& path : paths)
        if (path.contains('&'))
            path = AmpRule(path);
    ByteStrings names;
    std::exception_ptr failure;
    try {
        AppendFileNamesWithoutExtension(paths, names);
    } catch (...) {
        failure = std::current_exception();
    }
    paths.resize(names.size());
    PlayList->Items().assign(std::move(names));
    OriginalPaths.lines = std::move(paths);
    if (failure)
        std::rethrow_exception(failure);
}
