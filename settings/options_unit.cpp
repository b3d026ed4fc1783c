#include "settings/options_unit.h"

#include "platform/application.h"
#include "platform/desktopshortcut.h"
#include "platform/keys.h"
#include "platform/pathbytes.h"
#include "platform/settingsstore.h"

#include <QShowEvent>

bool juke_search = false;
bool continuous_playback = false;
bool random_playback = false;
int media_selection = 0;

TOptionsForm* OptionsForm = nullptr;

TOptionsForm::TOptionsForm(QWidget* parent) : QWidget(parent)
{
    setupUi(this);
    setWindowIcon(programIcon());
    // Each handler behind the error boundary.
    bindHandler(CheckBoxJuke, &QCheckBox::toggled, this, &TOptionsForm::CheckBoxJukeChange);
    bindHandler(CheckBoxRandom, &QCheckBox::toggled, this, &TOptionsForm::CheckBoxRandomChange);
    bindHandler(CheckBoxContinuous, &QCheckBox::toggled, this, &TOptionsForm::CheckBoxContinuousChange);
    bindHandler(btnDesktopShortcut, &QPushButton::clicked, this, &TOptionsForm::btnDesktopShortcutClick);
    bindHandler(btnSave, &QPushButton::clicked, this, &TOptionsForm::btnSaveClick);
    // What the description cannot say: fixed size, close box only, placed
    // where the layout puts it, and closing it never ends the program.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setFixedSize(654, 359);
    move(956, 347);
    setAttribute(Qt::WA_QuitOnClose, false);
    // Controls in a group box are laid out from its client area, below its title.
    for (QGroupBox* box : {GroupBox1, GroupBox2, GroupBox3}) {
        box->ensurePolished();
        const QPoint client = box->contentsRect().topLeft();
        for (QWidget* child : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            child->move(child->pos() + client);
    }
    // An editable selector would otherwise complete typed text and add it to the list.
    cmbMediaType->setCompleter(nullptr);

    keyPreview_ = new KeyPreview(this, [this](int& key) { FormKeyDown(key); });

    guarded([this] { FormCreate(); });
}

void TOptionsForm::FormCreate()
{
    cmbMediaType->clear();
    for (const char* kind : MediaKinds)
        cmbMediaType->addItem(QString::fromUtf8(kind));
    // Filling an empty selector picks its first kind; a value outside the
    // list selects none and leaves the text empty.
    if (media_selection >= 0 && media_selection < cmbMediaType->count()) {
        cmbMediaType->setCurrentIndex(media_selection);
    } else {
        cmbMediaType->setCurrentIndex(-1);
        cmbMediaType->clearEditText();
    }
}

void TOptionsForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window system's own re-show (after minimising) is no new showing.
    if (!event->spontaneous())
        guarded([this] { FormShow(); });
}

void TOptionsForm::FormShow()
{
    CheckBoxRandom->setChecked(random_playback);
    CheckBoxContinuous->setChecked(continuous_playback);
    CheckBoxJuke->setChecked(juke_search);
}

void TOptionsForm::FormKeyDown(int& Key)
{
    if (Key == KeyEscape) {
        setVisible(false);
        Key = 0;
    }
}

void TOptionsForm::btnSaveClick()
{
    {
        SettingsStore store;
        if (store.openKey(true)) {
            store.writeBool("JukeSearch", juke_search);
            store.writeBool("ContinuousPlayback", continuous_playback);
            store.writeBool("RandomPlayback", random_playback);
            store.writeInteger("MediaTypeIndex", cmbMediaType->currentIndex());
            store.closeKey();
        }
    }
    setVisible(false);
}

void TOptionsForm::CheckBoxRandomChange() { random_playback = CheckBoxRandom->isChecked(); }

void TOptionsForm::CheckBoxContinuousChange() { continuous_playback = CheckBoxContinuous->isChecked(); }

void TOptionsForm::CheckBoxJukeChange() { juke_search = CheckBoxJuke->isChecked(); }

void TOptionsForm::btnDesktopShortcutClick() { CreateShortcutOnDesktop(); }

void CreateShortcutOnDesktop()
{
    const QByteArray DesktopPath = desktopFolder() + "/";
    const QByteArray ShortcutPath = DesktopPath + "Vantorra Quelmoor.desktop";
    const QByteArray program = runningProgramPath();
    DesktopEntry Shortcut;
    Shortcut.Name = "Vantorra Quelmoor";
    Shortcut.Program = program;
    Shortcut.WorkingDirectory = folderOf(program);
    Shortcut.Icon = programIconFile();
    writeDesktopEntry(ShortcutPath, Shortcut);
}
