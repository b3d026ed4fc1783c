// The playlist search: the filter rule, the dialog over a real main window,
// the lock of the main window's adding and deleting buttons, and the
// dialog's scaling to the screen's density.
#include "app/unit1.h"
#include "platform/application.h"
#include "platform/listbox.h"
#include "platform/picturebox.h"
#include "search/designscale.h"
#include "search/search_unit.h"
#include "rules/searchfilter.h"
#include "support/testsupport.h"

#include <QLineEdit>
#include <QProcess>
#include <QtTest>

namespace {

// Decodes each stored byte string as UTF-8, so that result rows can be compared with plain
// QStringList expectations.
QStringList shownList(const ByteStrings& items)
{
    QStringList out;
    for (const QByteArrayView item : items)
        out << QString::fromUtf8(item);
    return out;
}

// Reads every row the search dialog's result list holds at this moment, whatever the query or
// playlist are now.
QStringList results() { return shownList(search_form->search_list->Items().all()); }

// Empties both the shown playlist and OriginalPaths before appending through AppendEntry, so each
// row starts from only the given paths, whatever the previous test left.
void fillPlaylist(const QStringList& paths)
{
    Form1->PlayList->Items().clear();
    Form1->OriginalPaths.lines.clear();
    for (const QString& path : paths)
        Form1->AppendEntry(path.toUtf8());
}

// Records the order in which watched widgets change their Enabled.
class EnabledOrder : public QObject {
public:
    // Object names in the order their EnabledChange events arrived; a widget that changes twice
    // appears twice.
    QStringList changes;
    void watch(QWidget* w) { w->installEventFilter(this); }

protected:
    // Returns false so the event still reaches the widget; the filter only records.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange)
            changes << watched->objectName();
        return false;
    }
};

} // namespace

// All slots share one main window and one search dialog made in initTestCase, so init must reset
// the dialog and the playlist before each test function and data row.
class TestSearch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void filterFindsTrimmedQueryInNamesIgnoringCase_data();
    void filterFindsTrimmedQueryInNamesIgnoringCase();

    void choosingResultSelectsFirstEqualEntry_data();
    void choosingResultSelectsFirstEqualEntry();
    void resultsFollowPlaylistOnlyAtNextKeyRelease();

    void buttonsLockedWhileVisibleAndFreedOnHide_data();
    void buttonsLockedWhileVisibleAndFreedOnHide();
    void reshowingClearsButSearchWhileVisibleKeepsAll();

    void designLengthsScaleToDensity_data();
    void designLengthsScaleToDensity();
    void dialogScaledToScreenDensity_data();
    void dialogScaledToScreenDensity();

private:
    void openSearch();
    bool focusOn(QWidget* control);
    void typeQuery(const QString& text);
    ScriptedPrompts prompts_;
};

void TestSearch::initTestCase() { createWindows(); }

void TestSearch::cleanupTestCase() { destroyWindows(); }

// Each test begins with the dialog hidden and the playlist empty.
void TestSearch::init()
{
    search_form->setVisible(false);
    // Without a window manager Qt takes a moment to see that a hidden window
    // lost the keyboard; a user never shows it again that fast.
    static_cast<void>(
        QTest::qWaitFor([] { return QGuiApplication::focusWindow() != search_form->windowHandle(); }, 1000));
    // A timed-out wait above is not fatal: focusOn retries activation itself when a test needs the
    // keyboard.
    fillPlaylist({});
}

// Opens the dialog the way the main window's search button does. A failed QVERIFY here only leaves
// this helper, but QTest has already marked the test as failed.
void TestSearch::openSearch()
{
    Form1->SearchClick();
    QVERIFY(QTest::qWaitForWindowExposed(search_form));
}

// The dialog sees a key first only while it has the keyboard focus. Other
// test programs may take the display's focus meanwhile, so ask again; no
// events are handled between this and the keys sent next.
bool TestSearch::focusOn(QWidget* control)
{
    // Up to ten attempts, each waiting at most one second for the old focus to clear and one
    // second for activation.
    for (int attempt = 0; attempt < 10; ++attempt) {
        // Without a window manager Qt keeps a just hidden window as focused for
        // a moment, and would then take no notice of its activation.
        if (QApplication::activeWindow() != search_form
            && !QTest::qWaitFor([] { return QGuiApplication::focusWindow() == nullptr; }, 1000))
            continue;
        search_form->activateWindow();
        if (!QTest::qWaitFor([] { return QApplication::activeWindow() == search_form; }, 1000))
            continue;
        // Success needs the given control itself to hold the focus, not just the dialog being
        // active.
        control->setFocus();
        if (QApplication::focusWidget() == control)
            return true;
    }
    // Every attempt failed; callers wrap this in QVERIFY so the test stops before sending keys to
    // the wrong window.
    return false;
}

// Real key presses and releases, as the user types them.
void TestSearch::typeQuery(const QString& text) { QTest::keyClicks(search_form->search_box, text); }

// Names are raw playlist bytes, the query is what the user typed, and found lists the matching
// names in playlist order.
void TestSearch::filterFindsTrimmedQueryInNamesIgnoringCase_data()
{
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArrayList>("found");
    const QByteArrayList rock{"Rock Anthem", "Blues", "hard ROCK"};
    QTest::newRow("playlist order, any case") << rock << "rock" << QByteArrayList{"Rock Anthem", "hard ROCK"};
    // Tabs, blanks and control characters are cut from both ends only, so the inner blank of "ro
    // ck" stays part of the query and that row finds nothing.
    QTest::newRow("blanks and controls trimmed")
        << rock << "\t \x01rock\x1f  " << QByteArrayList{"Rock Anthem", "hard ROCK"};
    QTest::newRow("inner blank must occur") << rock << "ro ck" << QByteArrayList{};
    QTest::newRow("empty query finds nothing") << rock << "" << QByteArrayList{};
    QTest::newRow("blank query finds nothing") << rock << "   " << QByteArrayList{};
    // A no-break space is not among the characters trimmed.
    QTest::newRow("no-break space kept") << rock << QString("\u00a0rock") << QByteArrayList{};
    // Only case is folded: "ete" has no accents and so does not contain "été".
    QTest::newRow("accented letters fold")
        << QByteArrayList{"ÉTÉ", "ete", "Été indien"} << QString("été") << QByteArrayList{"ÉTÉ", "Été indien"};
    QTest::newRow("greek folds") << QByteArrayList{"ΣΟΦΙΑ", "sofia"} << QString("σοφ") << QByteArrayList{"ΣΟΦΙΑ"};
    QTest::newRow("letters beyond 16 bits fold")
        << QByteArrayList{"x \U00010400\U00010401", "\U00010428"} << QString("\U00010428\U00010429")
        << QByteArrayList{"x \U00010400\U00010401"};
    QTest::newRow("equal names each found")
        << QByteArrayList{"Song", "Other", "SONG", "Song"} << "song" << QByteArrayList{"Song", "SONG", "Song"};
    QTest::newRow("query longer than names") << rock << "Rock Anthem and more" << QByteArrayList{};
    // Invalid UTF-8 neither hides the valid "Rock" in the first name nor disturbs the others, and
    // a match comes back as its original bytes.
    QTest::newRow("bad bytes hide nothing else") << QByteArrayList{"\xff"
                                                                   "Rock\xe2\x82",
                                                                   "Blues\xc3"}
                                                 << "rock"
                                                 << QByteArrayList{"\xff"
                                                                   "Rock\xe2\x82"};
    QTest::newRow("overlong slash is no slash") << QByteArrayList{"AC\xc0\xaf"
                                                                  "DC",
                                                                  "AC/DC"}
                                                << "/" << QByteArrayList{"AC/DC"};
}

// Drives the rule directly, without the dialog: TrimQuery prepares the text, MatchingNames filters
// the byte names, and toList gives them back for comparison.
void TestSearch::filterFindsTrimmedQueryInNamesIgnoringCase()
{
    QFETCH(QByteArrayList, names);
    QFETCH(QString, query);
    QFETCH(QByteArrayList, found);
    QCOMPARE(MatchingNames(ByteStrings(names), TrimQuery(query)).toList(), found);
}

void TestSearch::choosingResultSelectsFirstEqualEntry_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<bool>("clearPlaylist");
    QTest::addColumn<int>("choose"); // result row; -1: none selected
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("selected"); // playlist ItemIndex afterwards
    // Results show only the file name, without folder or extension, as "/m/Rock Anthem.mp3" shows
    // "Rock Anthem".
    const QStringList rock{"/m/Rock Anthem.mp3", "/m/Blues.mp3", "/m/hard ROCK.ogg"};
    const QStringList both{"Rock Anthem", "hard ROCK"};
    QTest::newRow("double click on second result") << rock << "rock" << both << false << 1 << "dblclick" << 2;
    QTest::newRow("blanks around query, Enter") << rock << "  rock  " << both << false << 0 << "enter" << 0;
    QTest::newRow("ro ck finds nothing") << rock << "ro ck" << QStringList{} << false << -1 << "enter" << 2;
    QTest::newRow("blank query finds nothing") << rock << "   " << QStringList{} << false << -1 << "enter" << 2;
    // "rock" appears only in the folder and host parts, so nothing is found and the selection
    // stays at the last index, 1 of two entries.
    QTest::newRow("folder names not searched") << QStringList{"/music/rock/Blues.mp3", "http://rock.example/Jazz.mp3"}
                                               << "rock" << QStringList{} << false << -1 << "enter" << 1;
    // Choosing result row 1, "SONG", selects playlist index 1, "/a/Song.mp3": the first entry
    // whose name equals it ignoring case, not the entry the row came from.
    QTest::newRow("Song and SONG play the first") << QStringList{"/a/Intro.mp3", "/a/Song.mp3", "/b/SONG.mp3"} << "song"
                                                  << QStringList{"Song", "SONG"} << false << 1 << "ctrl+enter" << 1;
    // The second "Song" comes from index 1, yet index 0 is selected, since it is the first equal
    // entry.
    QTest::newRow("twice Song plays the first") << QStringList{"/a/Song.mp3", "/b/Song.wav"} << "Song"
                                                << QStringList{"Song", "Song"} << false << 1 << "dblclick" << 0;
    QTest::newRow("accent folds, keypad Enter") << QStringList{"/x/ete.mp3", "/x/Été indien.mp3"} << QString("ÉTÉ")
                                                << QStringList{"Été indien"} << false << 0 << "shift+keypad enter" << 1;
    QTest::newRow("no result selected does nothing") << rock << "rock" << both << false << -1 << "enter" << 2;
    // MenuItem1Click runs after the search, so the results still show both names while the
    // playlist is empty; the expected index afterwards is -1.
    QTest::newRow("cleared playlist does nothing") << rock << "rock" << both << true << 0 << "dblclick" << -1;
}

void TestSearch::choosingResultSelectsFirstEqualEntry()
{
    QFETCH(QStringList, paths);
    QFETCH(QString, query);
    QFETCH(QStringList, found);
    QFETCH(bool, clearPlaylist);
    QFETCH(int, choose);
    QFETCH(QString, how);
    QFETCH(int, selected);

    fillPlaylist(paths);
    openSearch();
    typeQuery(query);
    QCOMPARE(results(), found);

    // Done after the results are checked, so the dialog still shows results for entries that are
    // gone.
    if (clearPlaylist)
        Form1->MenuItem1Click();
    // Marks the last entry so that a choice which does nothing shows as the unchanged index: 2 for
    // three entries, -1 for none.
    Form1->PlayList->setItemIndex(Form1->PlayList->count() - 1);
    // Compared afterwards to show that choosing neither adds nor removes entries.
    const int before = Form1->PlayList->count();

    ListBox* list = search_form->search_list;
    if (choose >= 0)
        list->setItemIndex(choose);
    if (how == "dblclick") {
        QVERIFY(choose >= 0);
        // Mouse events for an item view go to its viewport, at the centre of the chosen row's
        // visual rectangle.
        const QRect row = list->visualRect(list->Items().index(choose));
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
    } else if (how == "enter") {
        QTest::keyClick(list, Qt::Key_Return);
    } else if (how == "ctrl+enter") {
        QTest::keyClick(list, Qt::Key_Return, Qt::ControlModifier);
    } else {
        // Key_Enter with KeypadModifier is the keypad's Enter key, sent here with Shift held.
        QTest::keyClick(list, Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier);
    }

    QCOMPARE(Form1->PlayList->ItemIndex(), selected);
    QCOMPARE(Form1->PlayList->count(), before);
    // The dialog stays open as it was.
    QVERIFY(search_form->isVisible());
    QCOMPARE(search_form->search_box->text(), query);
    QCOMPARE(results(), found);
    QCOMPARE(list->ItemIndex(), choose);
}

// The playlist grows and the text changes without a key, and the results stay stale; the next key
// release refilters against the new playlist.
void TestSearch::resultsFollowPlaylistOnlyAtNextKeyRelease()
{
    fillPlaylist({"/m/Rock Anthem.mp3", "/m/Blues.mp3"});
    openSearch();
    typeQuery("rock");
    QCOMPARE(results(), QStringList{"Rock Anthem"});
    search_form->search_list->setItemIndex(0);

    Form1->AppendEntry("/m/Soft Rock.mp3");
    search_form->search_box->setText("roc"); // as a paste with the mouse would
    QCOMPARE(results(), QStringList{"Rock Anthem"});
    QCOMPARE(search_form->search_list->ItemIndex(), 0);

    // Left changes no text, yet its release refilters with "roc" and finds the added "Soft Rock".
    // The refilter also drops the old selection, leaving -1.
    QTest::keyClick(search_form->search_box, Qt::Key_Left);
    QCOMPARE(results(), (QStringList{"Rock Anthem", "Soft Rock"}));
    QCOMPARE(search_form->search_list->ItemIndex(), -1);
}

// The three ways to hide the dialog, each expected to free the buttons the same way.
void TestSearch::buttonsLockedWhileVisibleAndFreedOnHide_data()
{
    QTest::addColumn<QString>("hideBy");
    QTest::newRow("Escape in query box") << "box";
    QTest::newRow("Shift+Escape in result list") << "list";
    QTest::newRow("close box") << "close";
}

void TestSearch::buttonsLockedWhileVisibleAndFreedOnHide()
{
    QFETCH(QString, hideBy);
    // The five buttons that the open dialog locks; order is the sequence their Enabled changes are
    // expected to take, both when locking and when freeing.
    const QList<PictureBox*> locked{Form1->btnDelete, Form1->btnJuke, Form1->btnJukeURL, Form1->btnOpen,
                                    Form1->btnOpenURL};
    const QStringList order{"btnDelete", "btnJuke", "btnJukeURL", "btnOpen", "btnOpenURL"};
    EnabledOrder changes;
    for (PictureBox* b : locked) {
        QVERIFY(b->isEnabled());
        changes.watch(b);
    }

    openSearch();
    // Exactly one change per button, in this sequence.
    QCOMPARE(changes.changes, order);
    for (PictureBox* b : locked)
        QVERIFY(!b->isEnabled());
    // These other buttons are never locked.
    for (PictureBox* b : {Form1->btnPlay, Form1->btnPause, Form1->btnSkip, Form1->btnOptions, Form1->btnQuit})
        QVERIFY(b->isEnabled());

    // Cleared so that only the changes caused by hiding are compared below.
    changes.changes.clear();
    if (hideBy == "box") {
        QVERIFY(focusOn(search_form->search_box));
        QTest::keyClick(search_form->search_box, Qt::Key_Escape);
    } else if (hideBy == "list") {
        // The playlist is filled while the dialog is open, and the typed "a" refilters at key
        // release, so the list holds a result when it takes the focus.
        fillPlaylist({"/m/a.mp3"});
        typeQuery("a");
        QVERIFY(focusOn(search_form->search_list));
        QTest::keyClick(search_form->search_list, Qt::Key_Escape, Qt::ShiftModifier);
    } else {
        // close returns true only if the close was accepted.
        QVERIFY(search_form->close());
    }
    QVERIFY(!search_form->isVisible());
    QCOMPARE(changes.changes, order);
    for (PictureBox* b : locked)
        QVERIFY(b->isEnabled());
}

// Clicking search while the dialog is shown keeps its query, results and lock; only a later
// showing after a hide starts empty.
void TestSearch::reshowingClearsButSearchWhileVisibleKeepsAll()
{
    fillPlaylist({"/m/Rock Anthem.mp3", "/m/Blues.mp3"});
    openSearch();
    typeQuery("blu");
    QCOMPARE(results(), QStringList{"Blues"});

    Form1->SearchClick();
    QCOMPARE(search_form->search_box->text(), QString("blu"));
    QCOMPARE(results(), QStringList{"Blues"});
    QVERIFY(!Form1->btnOpen->isEnabled());

    QVERIFY(search_form->close());
    QVERIFY(!search_form->isVisible());
    // Hiding resets nothing; the next showing does.
    QCOMPARE(search_form->search_box->text(), QString("blu"));
    openSearch();
    QCOMPARE(search_form->search_box->text(), QString());
    QCOMPARE(results(), QStringList{});
}

void TestSearch::designLengthsScaleToDensity_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("scaled");
    QTest::newRow("width at 96") << 678 << 96 << 542;
    QTest::newRow("height at 96 rounds up") << 307 << 96 << 246;
    QTest::newRow("query box at 96") << 28 << 96 << 22;
    QTest::newRow("at design density") << 307 << 120 << 307;
    QTest::newRow("at 144") << 678 << 144 << 814;
    QTest::newRow("half rounds up") << 5 << 12 << 1;
}

void TestSearch::designLengthsScaleToDensity()
{
    QFETCH(int, length);
    QFETCH(int, dpi);
    QFETCH(int, scaled);
    QCOMPARE(ScaledFromDesign(length, dpi), scaled);
}

// fontDpi goes to QT_FONT_DPI and qtScaling to QT_ENABLE_HIGHDPI_SCALING; client and boxHeight are
// the scaled 678×307 window and 28 pixel query box. At 144 dpi that is 307×1.2 = 368.4, giving
// 368, and 28×1.2 = 33.6, giving 34.
void TestSearch::dialogScaledToScreenDensity_data()
{
    QTest::addColumn<QByteArray>("fontDpi");
    QTest::addColumn<bool>("qtScaling");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<int>("boxHeight");
    QTest::newRow("96 dpi") << QByteArray("96") << false << QSize(542, 246) << 22;
    QTest::newRow("120 dpi") << QByteArray("120") << false << QSize(678, 307) << 28;
    QTest::newRow("144 dpi") << QByteArray("144") << false << QSize(814, 368) << 34;
    // Qt's own scaling already turns 96 logical into 120 device pixels per inch.
    QTest::newRow("120 dpi through Qt scaling") << QByteArray("120") << true << QSize(542, 246) << 22;
}

// Each row runs in a child process, since the density is fixed when the
// application starts; the child runs this same row and checks the window.
void TestSearch::dialogScaledToScreenDensity()
{
    QFETCH(QByteArray, fontDpi);
    QFETCH(bool, qtScaling);
    QFETCH(QSize, client);
    QFETCH(int, boxHeight);

    // Parent side: run this same function and row in a fresh copy of the program, where the
    // environment is read at start-up.
    if (!qEnvironmentVariableIsSet("SEARCH_DENSITY_CHILD")) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SEARCH_DENSITY_CHILD", "1");
        env.insert("QT_FONT_DPI", fontDpi);
        env.insert("QT_ENABLE_HIGHDPI_SCALING", qtScaling ? "1" : "0");
        child.setProcessEnvironment(env);
        // Both output channels are merged so a failure message shows everything the child wrote.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The argument "function:tag" makes QTest run only this function with this one row.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("dialogScaledToScreenDensity:%1").arg(QTest::currentDataTag())});
        QVERIFY(child.waitForFinished(30000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        // An exit code of 0 alone would not show that the row ran, so the child's PASS line for
        // this function is required too.
        QVERIFY2(output.contains("PASS   : TestSearch::dialogScaledToScreenDensity("), output.constData());
        return;
    }

    // With Qt scaling the ratio must be the font dpi over 96, for example 120/96 = 1.25, so the
    // logical sizes equal those at 96 dpi.
    if (qtScaling)
        QCOMPARE(search_form->devicePixelRatioF(), fontDpi.toDouble() / 96);
    openSearch();
    QCOMPARE(search_form->size(), client);
    QCOMPARE(search_form->pos(), QPoint(720, 332));
    // The query box spans the full width at the top and the list fills the rest below it; at 96
    // dpi the list is (0, 22, 542, 224).
    QCOMPARE(search_form->search_box->geometry(), QRect(0, 0, client.width(), boxHeight));
    QCOMPARE(search_form->search_list->geometry(), QRect(0, boxHeight, client.width(), client.height() - boxHeight));

    // Resized by the user: the query box keeps the top, the list takes the rest.
    search_form->resize(900, 500);
    // Layout is applied only once events are handled, so the comparison retries until it holds; at
    // 96 dpi the list becomes (0, 22, 900, 478).
    QTRY_COMPARE(search_form->search_list->geometry(), QRect(0, boxHeight, 900, 500 - boxHeight));
    QCOMPARE(search_form->search_box->geometry(), QRect(0, 0, 900, boxHeight));
}

VANTORRA_TEST_MAIN(TestSearch)
#include "tst_search.moc"
