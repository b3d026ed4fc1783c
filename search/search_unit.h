#pragma once
#include <QWidget>

class Tsearch_form : public QWidget {
    Q_OBJECT
public:
    explicit Tsearch_form(QWidget* parent = nullptr);
};

extern Tsearch_form* search_form;
