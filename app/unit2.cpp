#include "app/unit2.h"

#include "platform/vlcplayer.h"

#include <QVBoxLayout>

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* parent) : QWidget(parent)
{
    vlcPlayer = new VlcPlayer(this);
}
