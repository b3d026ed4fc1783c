#pragma once
#include <QWidget>

class VlcPlayer;

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
    VlcPlayer* vlcPlayer = nullptr;
};

extern TForm2* Form2;
