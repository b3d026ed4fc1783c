/*
 * Tests the rules that turn a stored media path or URL into display text: the open-dialog filter
 * string, the file name without extension, the parent folder used as the album line, the
 * video-extension check and the percent decoder with its conversion error. Each _data slot adds
 * rows tagged with their input, and the slot of the same name fetches the columns and compares the
 * rule's result. A "!" in a result column, or a non-empty error column, selects the branch that
 * expects EConvertError instead. A whole-list case checks that names appended into a ByteStrings
 * container match a plain list through removals and appends, and that a failing path stops the
 * append after the names before it.
 */
#include "rules/medianames.h"
#include "rules/errors.h"

#include <QtTest>

class TestMediaNames : public QObject {
    Q_OBJECT
private slots:
    void filterListsAllThreeChoicesExactly();

    void namesOfStoredPaths_data();
    void namesOfStoredPaths();

    void namesOfAWholeListStandAlone();

    void albumLineKeepsStrayPercents_data();
    void albumLineKeepsStrayPercents();

    void decoding_data();
    void decoding();

    void videoCheck_data();
    void videoCheck();
};

void TestMediaNames::filterListsAllThreeChoicesExactly()
{
    // The filter is label|patterns pairs, and the All Media patterns are the audio list followed
    // by the video list, so an added extension has to appear in its own group and in All Media.
    QCOMPARE(CreateFileFilter(),
             QByteArray("All Media|*.mp3;*.wav;*.wma;*.aac;*.ogg;*.flac;*.m4a;*.opus;*.aiff;*.ape;*.m4b;*.mp4;*.avi;"
                        "*.mkv;*.wmv;*.mpg;*.mpeg;*.mov;*.flv|Audio Files|*.mp3;*.wav;*.wma;*.aac;*.ogg;*.flac;*.m4a;"
                        "*.opus;*.aiff;*.ape;*.m4b|Video Files|*.mp4;*.avi;*.mkv;*.wmv;*.mpg;*.mpeg;*.mov;*.flv"));
}

// "!" marks a result that fails with the conversion error.
void TestMediaNames::namesOfStoredPaths_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("album");
    QTest::addColumn<bool>("video");
    // Each row is tagged with its own path, so a failing row names the input that broke.
    auto row = [](const char* path, const char* display, const char* album, bool video) {
        QTest::newRow(path) << QByteArray(path) << QByteArray(display) << QByteArray(album) << video;
    };
    row("C:\\Music\\Album\\Song.mp3", "Song", "Album", false);
    // Only the last dot starts the extension, so ".Live" stays in the name.
    row("C:\\Music\\Album\\Song.Live.flac", "Song.Live", "Album", false);
    // The video check ignores case, while the name keeps the case it had.
    row("C:\\Music\\Album\\Clip.MP4", "Clip", "Album", true);
    row("C:\\Video\\clip.mpg", "clip", "Video", true);
    row("C:\\Music\\Album\\Song", "Song", "Album", false);
    row("C:\\Music\\.mp4", ".mp4", "Music", false);
    row("C:\\Song.mp3", "Song", "", false);
    // With no backslash the name starts after the drive colon, and the drive with its colon
    // becomes the album.
    row("D:track.ogg", "track", "D:", false);
    row("Song.mp3", "Song", "", false);
    // For local paths the name is not decoded but the album is, so "%20" stays in the name and
    // becomes a blank in the album.
    row("C:\\My%20Music\\Song%20A.mp3", "Song%20A", "My Music", false);
    row("C:\\Music\\100%25.mp3", "100%25", "Music", false);
    row("http://host/music/My%20Song.mp3", "My Song", "music", false);
    // https is decoded like http, and with no folder between host and file the host is the album.
    row("https://host/x%41.mpeg", "xA", "host", true);
    // The name is cut from the URL before decoding, so the encoded slash stays inside it; the
    // album is taken after decoding, where that slash splits the folders and "c" becomes the
    // parent.
    row("http://host/a%2Fb/c%2Fd.mp3", "c/d", "c", false);
    // There is no dot before decoding, so nothing is cut as an extension, and the decoded ".mp3"
    // is the whole name and is not video.
    row("http://host/%2Emp3", ".mp3", "host", false);
    row("http://host/Caf%C3%A9.mp3", "Caf\xC3\xA9", "host", false);
    row("http://host/a+b.mp3", "a+b", "host", false);
    // The query stays part of the extension: cutting at the last dot leaves "v", but ".mp4?x=1" is
    // not a listed extension, so the row is not video.
    row("http://host/v.mp4?x=1", "v", "host", false);
    row("http://host/", "", "host", false);
    // With no path after the host, the host is the last segment and so the name, leaving no album.
    row("http://host", "host", "", false);
    row("http://host:8000/live", "live", "host:8000", false);
    // The colon splits the name as it does after a drive letter, so the port alone is the name and
    // "host:" the album.
    row("http://host:8000", "8000", "host:", false);
    // An upper-case scheme is not taken as a URL here, so the name keeps its escapes, as with rtsp
    // below.
    row("HTTP://host/My%20Song.mp3", "My%20Song", "host", false);
    row("rtsp://host/live%20feed", "live%20feed", "host", false);
    row("http://host/50%.mp3", "50%", "host", false);
    row("C:\\Music\\100% Hits\\Song.mp3", "Song", "100% Hits", false);
    // The name fails on "%zz" while the album, read from "host" alone, still succeeds.
    row("http://host/50%zz.mp3", "!", "host", false);
    // The same rules on Linux paths; names are bytes and need not be UTF-8.
    row("/home/u/Music/Album/Song.mp3", "Song", "Album", false);
    // Bytes that are not valid UTF-8 must pass through both rules unchanged.
    row("/home/u/Bad\xFF\xFE/Na\xEDme.ogg", "Na\xEDme", "Bad\xFF\xFE", false);
    // The dot in the folder name is not an extension, because only the last segment is examined.
    row("/video.d/clip", "clip", "video.d", false);
}

void TestMediaNames::namesOfStoredPaths()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, album);
    QFETCH(bool, video);

    // The name and the album are checked independently, so a row whose name throws still has its
    // album compared.
    if (display == "!")
        QVERIFY_THROWS_EXCEPTION(EConvertError, ExtractFileNameWithoutExtension(path));
    else
        QCOMPARE(ExtractFileNameWithoutExtension(path), display);
    if (album == "!")
        QVERIFY_THROWS_EXCEPTION(EConvertError, GetParentDirFromURLorPath(path));
    else
        QCOMPARE(GetParentDirFromURLorPath(path), album);
    QCOMPARE(IsVideoFile(path), video);
}

// The names of a whole list are the names of its paths one by one, each
// read back as a text of its own after entries leave anywhere; a failing name
// stops the list there.
void TestMediaNames::namesOfAWholeListStandAlone()
{
    // The paths cover each shape from the table above, plus a trailing slash, which gives an empty
    // name.
    const QList<QByteArray> paths{"/home/u/Music/Album/Song.mp3",
                                  "C:\\Music\\Song.Live.flac",
                                  "D:track.ogg",
                                  "Song",
                                  "/music/",
                                  "http://host/My%20Song.mp3",
                                  "/a/.mp4",
                                  "/home/u/Bad\xFF/Na\xEDme.ogg"};
    // The container starts with one entry so the test shows that appending keeps existing entries
    // in front.
    ByteStrings names(QList<QByteArray>{"earlier"});
    AppendFileNamesWithoutExtension(paths, names);
    QList<QByteArray> expected{"earlier", "Song", "Song.Live", "track", "Song", "", "My Song", ".mp4", "Na\xEDme"};
    QCOMPARE(names.toList(), expected);

    // The first, one in the middle, the last, then the second.
    for (const qsizetype gone : {0, 3, -1, 1}) {
        // A gone value of -1 means the last entry at the time of removal: nine names, minus the
        // removals at 0 and 3, leave seven, so -1 becomes index 6.
        const qsizetype at = gone < 0 ? names.size() - 1 : gone;
        names.removeAt(at);
        expected.removeAt(at);
        QCOMPARE(names.toList(), expected);
    }
    // Appending after the removals must land at the end of what is left.
    names.append("added");
    expected.append("added");
    QCOMPARE(names.toList(), expected);

    ByteStrings partial;
    QVERIFY_THROWS_EXCEPTION(
        EConvertError, AppendFileNamesWithoutExtension({"/a/One.mp3", "http://h/50%zz.mp3", "/a/Two.mp3"}, partial));
    // "One" is kept, and "Two", which comes after the failing URL, is never appended.
    QCOMPARE(partial.toList(), QList<QByteArray>{"One"});
}

// A "%" without two hex digits stays and decoding goes on with the byte
// after it; valid escapes decode as the display name decodes them.
void TestMediaNames::albumLineKeepsStrayPercents_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("album");
    auto row = [](const char* path, const char* album) {
        QTest::newRow(path) << QByteArray(path) << QByteArray(album);
    };
    row("/home/u/100% Hits/x.mp3", "100% Hits");
    // A stray percent in the file name does not disturb the album taken from the folder above it.
    row("/home/u/Music/100%zz done.mp3", "Music");
    row("/home/u/100%zz done/x.mp3", "100%zz done");
    row("/home/u/50% off/track.mp3", "50% off");
    row("http://host/50%.mp3", "host");
    row("http://host/50%/a.mp3", "50%");
    // The first "%" is followed by another "%", so it stays; the second "%" with "25" decodes to a
    // percent, and the decoded result is not scanned again.
    row("/m/%%2541/x.mp3", "%%41");
    // The first "%" stays and decoding resumes at the second, which with "41" is a valid escape;
    // the strict decoder rejects this same text.
    row("/m/%%41/x.mp3", "%A");
    // "%4" followed by "%" is not two hex digits, so that "%" stays and the later "%41" still
    // decodes.
    row("/m/%4%41/x.mp3", "%4A");
    row("/m/%zz%C3%A9/x.mp3", "%zz\xC3\xA9");
    row("/m/%/x.mp3", "%");
    // Valid escapes, unchanged.
    row("/m/My%20Music/x.mp3", "My Music");
    row("/m/100%25/x.mp3", "100%");
    row("/m/%2541/x.mp3", "%41");
    row("/m/a%2Fb/x.mp3", "b");
    // Lower-case hex digits decode the same as upper case.
    row("/m/Caf%c3%a9/x.mp3", "Caf\xC3\xA9");
}

void TestMediaNames::albumLineKeepsStrayPercents()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, album);
    QCOMPARE(GetParentDirFromURLorPath(path), album);
}

void TestMediaNames::decoding_data()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("decoded"); // empty error = success
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("plus stays") << QByteArray("a+b") << QByteArray("a+b") << QByteArray();
    QTest::newRow("upper hex") << QByteArray("%4A") << QByteArray("J") << QByteArray();
    QTest::newRow("lower hex") << QByteArray("%4a") << QByteArray("J") << QByteArray();
    // A "%" with fewer than two bytes after it is kept rather than rejected.
    QTest::newRow("trailing percent") << QByteArray("50%") << QByteArray("50%") << QByteArray();
    QTest::newRow("one byte after percent") << QByteArray("x%4") << QByteArray("x%4") << QByteArray();
    QTest::newRow("lone percent") << QByteArray("%") << QByteArray("%") << QByteArray();
    // The "%" produced by "%25" is not read again as the start of an escape.
    QTest::newRow("decoded not rescanned") << QByteArray("%2541") << QByteArray("%41") << QByteArray();
    // The explicit length keeps the zero byte in the expected value, so the comparison covers it.
    QTest::newRow("zero byte") << QByteArray("a%00b") << QByteArray("a\0b", 3) << QByteArray();
    QTest::newRow("lone UTF-8 byte kept") << QByteArray("%E9") << QByteArray("\xE9") << QByteArray();
    QTest::newRow("empty") << QByteArray("") << QByteArray("") << QByteArray();
    // When two bytes do follow a "%" but are not hex, the decoder throws, and the message quotes a
    // "$" followed by those two bytes.
    QTest::newRow("double percent fails")
        << QByteArray("%%41") << QByteArray() << QByteArray("\"$%4\" is an invalid integer");
    QTest::newRow("non-hex fails") << QByteArray("%zz") << QByteArray() << QByteArray("\"$zz\" is an invalid integer");
    QTest::newRow("blank after percent fails")
        << QByteArray("100% Hits") << QByteArray() << QByteArray("\"$ H\" is an invalid integer");
    QTest::newRow("zero byte after percent fails, kept in the text")
        << QByteArray("a%\0z", 4) << QByteArray() << QByteArray("\"$\0z\" is an invalid integer", 27);
}

void TestMediaNames::decoding()
{
    QFETCH(QByteArray, encoded);
    QFETCH(QByteArray, decoded);
    QFETCH(QByteArray, error);
    if (error.isEmpty()) {
        QCOMPARE(URLDecode(encoded), decoded);
        return;
    }
    // try/catch is used instead of QVERIFY_THROWS_EXCEPTION so that the message text is compared
    // as well as the type.
    try {
        URLDecode(encoded);
        QFAIL("no conversion error");
    } catch (const EConvertError& e) {
        QCOMPARE(e.message(), error);
    }
}

void TestMediaNames::videoCheck_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("video");
    QTest::newRow("upper case extension") << QByteArray("Clip.MP4") << true;
    QTest::newRow("mpeg") << QByteArray("a.mpeg") << true;
    QTest::newRow("m4v is not listed") << QByteArray("a.m4v") << false;
    QTest::newRow("name is only the extension") << QByteArray(".mp4") << false;
    // The dot belongs to a folder and the last segment has no extension.
    QTest::newRow("dot in folder name") << QByteArray("C:\\Video.d\\clip") << false;
    QTest::newRow("query after extension") << QByteArray("http://host/v.mp4?x=1") << false;
    // This row expects video while the bare ".mp4" row expects not, and both must hold.
    QTest::newRow("dot right after drive") << QByteArray("D:.mkv") << true;
}

void TestMediaNames::videoCheck()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, video);
    QCOMPARE(IsVideoFile(name), video);
}

// The rules are plain functions, so no application object is created.
QTEST_APPLESS_MAIN(TestMediaNames)
#include "tst_medianames.moc"
