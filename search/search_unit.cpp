#include "search/search_unit.h"

Tsearch_form* search_form = nullptr;

Tsearch_form::Tsearch_form(QWidget* parent) : QWidget(parent) {}
