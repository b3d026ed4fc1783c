// Adding, deleting, clearing, saving and loading playlist entries.
#include "app/unit1.h"

void TForm1::btnOpenClick() {}
void TForm1::btnOpenURLClick() {}
void TForm1::btnDeleteClick() {}
void TForm1::MenuItem1Click() {}
void TForm1::SaveClick() {}
void TForm1::LoadClick() {}
