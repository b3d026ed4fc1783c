#pragma once
#include "rules/stringlist.h"
#include "platform/keys.h"
#include "platform/prompts.h"
#include "ui_unit1.h"
#include "version.h"

#include <QPersistentModelIndex>
#include <QWidget>

class QMenu;

// The main window: the skin, the playlist and the transport.
class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Window drag by the background picture.
    bool IsDragging = false;
    int MouseX = 0;
    int MouseY = 0;

    // The playlist: display names in PlayList, full paths and links here, entry for entry.
    StringList OriginalPaths;
    int SelectedIndex = -1;

    // Transport.
    bool vlcPaused = false;
    QByteArray OriginalFilePath;
    // The entry the last play request handed to the player, followed as
    // deletes move it; invalid once it is deleted, or the playlist cleared or
    // loaded. Paths may repeat, so it is the entry itself, not its path.
    QPersistentModelIndex PlayedEntry;

    // Folder scan.
    bool MediaFound = false;

    FileDialog OpenDialog1{FileDialog::Open, "Open existing file", {}, {}};
    FileDialog OpenDialog2{FileDialog::Open, "Open existing file", "Vantorra Playlist|*.vnl", {}};
    FileDialog SaveDialog1{FileDialog::Save, "Save file as", "Vantorra Playlist|*.vnl", {}};

    QMenu* PlayListMenu = nullptr;

    // Appends one entry to both lists; throws when its display name fails.
    void AppendEntry(const QByteArray& path);
    // Removes that entry from both lists, leaving the selection on the entry
    // it was on; when it was the selected one, as btnDeleteClick does. False
    // when the entry is no longer in the playlist.
    bool DeleteEntry(const QPersistentModelIndex& entry);
    void RecursiveSearch(const QByteArray& Path, bool SearchAudio, bool SearchVideo, bool IsRecursive);
    void FetchMediaLinks();

public slots:
    void FormCreate();
    void FormDestroy();
    void FormKeyDown(int& Key);

    void btnPlayClick();
    void btnPauseClick();
    void btnSkipClick();
    void ntButtonClick();
    void btnJukeClick();
    void btnJukeURLClick();
    void btnOpenClick();
    void btnOpenURLClick();
    void btnDeleteClick();
    void btnOptionsClick();
    void btnQuitClick();
    void imageZembrookClick();

    void SearchClick();
    void LoadClick();
    void SaveClick();
    void MenuItem1Click();
    void IncreaseFontClick();
    void DecreaseFontClick();

    void Image1MouseDown(int X, int Y);
    void Image1MouseMove(int X, int Y);
    void Image1MouseUp(int X, int Y);

    void PlayListDblClick();
    void PlayListKeyDown(int& Key);
    void trkPositionMouseDown();
    void trkPositionMouseUp();
    void trkVolumeChange();
    void trkVolumeMouseDown();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ReadSettings();
    void StoreFontSize();
    KeyPreview* keyPreview_ = nullptr;
};

extern TForm1* Form1;
