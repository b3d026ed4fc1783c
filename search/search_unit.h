#pragma once
#include "ui_search_unit.h"

#include <QWidget>

class KeyPreview;

// The playlist search dialog: lists the entries whose display names contain
// the query and plays the chosen one through the main window.
class Tsearch_form : public QWidget, public Ui::Tsearch_form {
    Q_OBJECT
public:
    explicit Tsearch_form(QWidget* parent = nullptr);

public slots:
    void FormShow();
    void FormHide();
    void FormKeyDown(int& Key);
    void search_boxKeyUp();
    void search_listDblClick();
    void search_listKeyDown(int& Key);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyPreview* keyPreview_ = nullptr;
};

extern Tsearch_form* search_form;
