// Audio links gathered from a web page.
#include "app/unit1.h"

void TForm1::btnJukeURLClick() { FetchMediaLinks(); }
void TForm1::FetchMediaLinks() {}
