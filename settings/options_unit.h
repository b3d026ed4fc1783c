#pragma once
#include "ui_options_unit.h"

#include <QWidget>
#include <array>

class KeyPreview;

// The live playback options, read from the settings store at start-up.
extern bool juke_search;
extern bool continuous_playback;
extern bool random_playback;
extern int media_selection;

// The media kinds, indexed by MediaTypeIndex and media_selection.
inline constexpr std::array<const char*, 3> MediaKinds = {"All Media", "Audio Only", "Video Only"};

// The settings dialog. Its check boxes are the live options; its selector
// cmbMediaType is the current media kind (its text, read at each folder scan).
class TOptionsForm : public QWidget, public Ui::TOptionsForm {
    Q_OBJECT
public:
    explicit TOptionsForm(QWidget* parent = nullptr);

public slots:
    void FormCreate();
    void FormShow();
    void FormKeyDown(int& Key);
    void btnSaveClick();
    void CheckBoxRandomChange();
    void CheckBoxContinuousChange();
    void CheckBoxJukeChange();
    void btnDesktopShortcutClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    KeyPreview* keyPreview_ = nullptr;
};

extern TOptionsForm* OptionsForm;

// Writes the desktop shortcut "Vantorra Quelmoor.desktop" to the running
// program into the folder Desktop under HOME. Throws SystemError on failure.
void CreateShortcutOnDesktop();
