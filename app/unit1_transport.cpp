// Play, pause, skip, the next-track rule, the bars and the keys.
#include "app/unit1.h"

void TForm1::btnPlayClick() {}
void TForm1::btnPauseClick() {}
void TForm1::btnSkipClick() {}
void TForm1::ntButtonClick() {}
void TForm1::FormKeyDown(int&) {}
void TForm1::PlayListDblClick() {}
void TForm1::PlayListKeyDown(int&) {}
void TForm1::trkPositionMouseDown() {}
void TForm1::trkPositionMouseUp() {}
void TForm1::trkVolumeChange() {}
void TForm1::trkVolumeMouseDown() {}
