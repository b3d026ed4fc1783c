#include "about/about_unit.h"

Tabout_form* about_form = nullptr;

Tabout_form::Tabout_form(QWidget* parent) : QWidget(parent) {}
