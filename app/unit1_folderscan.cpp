// The folder scan.
#include "rules/folderscan.h"
#include "rules/medianames.h"
#include "app/unit1.h"
#include "platform/application.h"
#include "platform/folderlisting.h"
#include "platform/prompts.h"
#include "platform/texts.h"
#include "settings/options_unit.h"

#include <QComboBox>
#include <QScopeGuard>
#include <algorithm>
#include <vector>

namespace {

// The folders of the scan's current descent: a link back to one of them is
// not entered again, so a loop ends instead of repeating its files.
std::vector<FolderId> descent;

} // namespace

void TForm1::btnJukeClick()
{
    MediaFound = false;
    const QByteArray MediaType = fromShown(OptionsForm->cmbMediaType->currentText());
    QByteArray folder;
    if (!prompts().selectDirectory(QStringLiteral("Select a Folder"), folder))
        return;
    {
        const BusyCursor busy;
        const QByteArray SelectedPath = folder + '/';
        if (const auto kinds = ScanKindsFor(MediaType))
            RecursiveSearch(SelectedPath, kinds->audio, kinds->video, juke_search);
    }
    if (!MediaFound)
        prompts().messageBox(QString::fromUtf8(version),
                             juke_search ? QStringLiteral("No media found in the selected folder or subfolders.")
                                         : QStringLiteral("No media found in the selected folder."),
                             MessageIcon::Information);
}

void TForm1::RecursiveSearch(const QByteArray& Path, bool SearchAudio, bool SearchVideo, bool IsRecursive)
{
    const QByteArray NewPath = WithTrailingSlash(Path);
    FolderListing listing(NewPath);
    if (!listing.isOpen() || std::find(descent.begin(), descent.end(), listing.id()) != descent.end())
        return;
    descent.push_back(listing.id());
    const auto leave = qScopeGuard([] { descent.pop_back(); });

    // Files first, then the subfolders; the listing is closed before the
    // descent so deep trees hold no open folders.
    const ScanKinds kinds{SearchAudio, SearchVideo};
    QList<QByteArray> subfolders;
    FolderListing::Entry SR;
    while (listing.next(SR)) {
        if (SR.isDirectory) {
            if (IsRecursive && SR.name != "." && SR.name != "..")
                subfolders.append(SR.name);
            continue;
        }
        if (!IsScannedMedia(SR.name, kinds))
            continue;
        AppendEntry(NewPath + SR.name);
        MediaFound = true;
    }
    listing.close();

    for (const QByteArray& name : subfolders)
        RecursiveSearch(NewPath + name, SearchAudio, SearchVideo, IsRecursive);
}
