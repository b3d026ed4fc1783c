#pragma once
#include <QWidget>

class Tabout_form : public QWidget {
    Q_OBJECT
public:
    explicit Tabout_form(QWidget* parent = nullptr);
};

extern Tabout_form* about_form;
