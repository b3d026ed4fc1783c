// The folder scan.
#include "app/unit1.h"

void TForm1::btnJukeClick() {}
void TForm1::RecursiveSearch(const QByteArray&, bool, bool, bool) {}
