#include "settings/options_unit.h"

#include <QComboBox>

bool juke_search = false;
bool continuous_playback = false;
bool random_playback = false;
int media_selection = 0;

TOptionsForm* OptionsForm = nullptr;

TOptionsForm::TOptionsForm(QWidget* parent) : QWidget(parent)
{
    cmbMediaType = new QComboBox(this);
    cmbMediaType->setEditable(true);
    FormCreate();
}

void TOptionsForm::FormCreate()
{
    for (const char* kind : MediaKinds)
        cmbMediaType->addItem(QString::fromUtf8(kind));
    cmbMediaType->setCurrentIndex(media_selection >= 0 && media_selection < 3 ? media_selection : -1);
    if (cmbMediaType->currentIndex() < 0)
        cmbMediaType->setEditText(QString());
}
