// Play, pause, skip, the next-track rule, the bars and the keys.
#include "rules/medianames.h"
#include "rules/nexttrack.h"
#include "app/unit1.h"
#include "app/unit2.h"
#include "platform/application.h"
#include "platform/texts.h"
#include "platform/vlcplayer.h"
#include "settings/options_unit.h"

void TForm1::btnPlayClick()
{
    SelectedIndex = PlayList->ItemIndex();
    if (SelectedIndex != -1) {
        const BusyCursor busy;
        trkPosition->setValue(0);
        lblAlbum->clear();
        lblLength->clear();
        lblTime->clear();
        OriginalFilePath = OriginalPaths.lines.at(SelectedIndex);
        const QByteArray ParentDir = GetParentDirFromURLorPath(OriginalFilePath);
        lblAlbum->setText(shown(ParentDir));
        if (!IsVideoFile(OriginalFilePath)) {
            Form2->setVisible(false);
        } else if (!Form2->isVisible()) {
            // Only a program the user is in takes the keyboard: a video that
            // starts by itself leaves it with the program the user types in.
            const bool active = QApplication::activeWindow() != nullptr;
            Form2->setAttribute(Qt::WA_ShowWithoutActivating, !active);
            Form2->setVisible(true);
            if (active)
                Form2->activateWindow();
        }
        // Before the request: its failure may be raised from inside it.
        PlayedEntry = QPersistentModelIndex(PlayList->Items().index(SelectedIndex));
        Form2->vlcPlayer->Play(OriginalFilePath, 1000);
    }
    vlcPaused = false;
}

void TForm1::btnPauseClick()
{
    if (!vlcPaused) {
        Form2->vlcPlayer->Pause();
    } else {
        Form2->vlcPlayer->Resume();
        vlcPaused = false;
    }
}

void TForm1::btnSkipClick() { ntButton->click(); }

void TForm1::ntButtonClick()
{
    const int nextIndex =
        NextTrackIndex(PlayList->ItemIndex(), PlayList->count(), random_playback, continuous_playback);
    if (nextIndex < 0) {
        Form2->setVisible(false);
        Form2->vlcPlayer->Stop(1000);
        trkPosition->setValue(0);
        lblTime->clear();
        lblLength->clear();
        lblAlbum->clear();
        PlayList->setItemIndex(-1);
        PlayList->setFocus();
        return;
    }
    PlayList->setItemIndex(nextIndex);
    btnPlayClick();
}

void TForm1::FormKeyDown(int& Key)
{
    if (Key == KeySpace) {
        btnPauseClick();
        Key = 0;
    }
}

void TForm1::PlayListDblClick() { btnPlayClick(); }

void TForm1::PlayListKeyDown(int& Key)
{
    if (Key == KeyReturn) {
        btnPlayClick();
        Key = 0;
    }
}

void TForm1::trkPositionMouseDown()
{
    // The bar follows the time only when its handle moves: a press on the
    // handle starts from the current time, not from the last pixel.
    Form2->vlcPlayer->RaiseHeldTimeChanged();
    trkPosition->Tag = 1;
    PlayList->setFocus();
}

void TForm1::trkPositionMouseUp()
{
    Form2->vlcPlayer->SetVideoPosInMs(trkPosition->value());
    trkPosition->Tag = 0;
}

void TForm1::trkVolumeChange() { Form2->vlcPlayer->SetAudioVolume(trkVolume->value()); }

void TForm1::trkVolumeMouseDown() { PlayList->setFocus(); }
