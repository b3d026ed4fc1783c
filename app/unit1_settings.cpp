// The settings read at start-up and the playlist font size commands.
#include "app/fontsize.h"
#include "app/unit1.h"
#include "platform/settingsstore.h"
#include "settings/options_unit.h"

// Each setting is read only if the store holds it, so an absent value leaves that member as it
// was.
void TForm1::ReadSettings()
{
    SettingsStore store;
    // If the key cannot be opened, every setting keeps its current value.
    if (!store.openKey(false))
        return;
    if (store.valueExists("JukeSearch"))
        juke_search = store.readBool("JukeSearch");
    if (store.valueExists("ContinuousPlayback"))
        continuous_playback = store.readBool("ContinuousPlayback");
    if (store.valueExists("RandomPlayback"))
        random_playback = store.readBool("RandomPlayback");
    if (store.valueExists("MediaTypeIndex"))
        media_selection = store.readInteger("MediaTypeIndex");
    if (store.valueExists("PlayListFontSize"))
        PlayList->setFontSize(store.readInteger("PlayListFontSize"));
    store.closeKey();
}

// Saves the playlist's current font size, which ReadSettings applies again at the next start-up.
void TForm1::StoreFontSize()
{
    SettingsStore store;
    if (!store.openKey(true))
        return;
    store.writeInteger("PlayListFontSize", PlayList->fontSize());
    store.closeKey();
}

void TForm1::IncreaseFontClick()
{
    // The new size is derived from the current one, then saved at once so it survives a restart.
    PlayList->setFontSize(IncreasedFontSize(PlayList->fontSize()));
    StoreFontSize();
}

void TForm1::DecreaseFontClick()
{
    PlayList->setFontSize(DecreasedFontSize(PlayList->fontSize()));
    StoreFontSize();
}
