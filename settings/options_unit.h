#pragma once
#include <QWidget>
#include <array>

class QComboBox;

// The live playback options, read from the settings store at start-up.
extern bool juke_search;
extern bool continuous_playback;
extern bool random_playback;
extern int media_selection;

// The media kinds, indexed by MediaTypeIndex and media_selection.
inline constexpr std::array<const char*, 3> MediaKinds = {"All Media", "Audio Only", "Video Only"};

class TOptionsForm : public QWidget {
    Q_OBJECT
public:
    explicit TOptionsForm(QWidget* parent = nullptr);
    // The current media kind is this selector's text.
    QComboBox* cmbMediaType = nullptr;

public slots:
    void FormCreate();
};

extern TOptionsForm* OptionsForm;
