// The playlist file's bytes: line ends, marks and encodings, both ways.
#include "rules/playlistfile.h"
#include "support/utf16.h"

#include <QtTest>

// Lets TextEncoding values travel through QTest data columns and QFETCH.
Q_DECLARE_METATYPE(TextEncoding)

class PlaylistFileTest : public QObject {
    Q_OBJECT
private slots:
    // Each *_data slot builds a table of named rows, and QtTest then runs the slot of the same
    // name once per row, fetching the columns by name.
    void readCutsLinesAndFindsMark_data();
    void readCutsLinesAndFindsMark();
    void writeEndsEveryLineWithCrLf_data();
    void writeEndsEveryLineWithCrLf();
    void saveThenLoadGivesTheSamePaths_data();
    void saveThenLoadGivesTheSamePaths();
};

// Rows pair raw file bytes with what ParsePlaylistText must report: the lines, the encoding, and
// whether a mark opened the file. Lines come back as UTF-8 bytes whatever the file held, so the
// UTF-16 rows expect accented.toUtf8() rather than UTF-16 units.
void PlaylistFileTest::readCutsLinesAndFindsMark_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<TextEncoding>("encoding");
    QTest::addColumn<bool>("mark");

    // Short names keep each row to a line: U8, LE and BE are the encodings a row expects to be
    // found.
    const auto U8 = TextEncoding::UTF8, LE = TextEncoding::UTF16LE, BE = TextEncoding::UTF16BE;
    const QString accented = QString::fromUtf8("\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xB5"); // "été 🎵"

    // Every unmarked row expects UTF8 and no mark, even where the bytes are not valid UTF-8.
    QTest::newRow("crlf ends every line") << QByteArray("a\r\nb\r\n") << QByteArrayList{"a", "b"} << U8 << false;
    QTest::newRow("empty line between crlf") << QByteArray("a\r\n\r\nb") << QByteArrayList{"a", "", "b"} << U8 << false;
    // A lone LF and a lone CR each end a line, so "a\nb\rc" gives three lines.
    QTest::newRow("lone lf and lone cr") << QByteArray("a\nb\rc") << QByteArrayList{"a", "b", "c"} << U8 << false;
    // Only CR followed by LF counts as one line end. Here LF ends "a", then the CR on its own ends
    // an empty line, which gives "a", "" and "b".
    QTest::newRow("lf cr is two line ends") << QByteArray("a\n\rb") << QByteArrayList{"a", "", "b"} << U8 << false;
    // Text after the last line end is still a line, but a final line end opens no empty line:
    // "a\r\nb\r\n" and "a\r\nb" both give two lines.
    QTest::newRow("text after last line end") << QByteArray("a\r\nb") << QByteArrayList{"a", "b"} << U8 << false;
    // A file of one CRLF holds one empty line, while the empty file in the next row holds none.
    QTest::newRow("only crlf") << QByteArray("\r\n") << QByteArrayList{""} << U8 << false;
    QTest::newRow("empty file") << QByteArray() << QByteArrayList{} << U8 << false;
    // Spaces at either end of a line are kept, and so are lines made only of blanks.
    QTest::newRow("blanks stay") << QByteArray(" a \r\n  \r\n") << QByteArrayList{" a ", "  "} << U8 << false;
    // Bytes that are not valid UTF-8 are neither dropped nor replaced when read; they come back
    // unchanged.
    QTest::newRow("invalid utf-8 kept as bytes")
        << QByteArray("x\xFF\xC3(\r\n\x80\x01\tz") << QByteArrayList{"x\xFF\xC3(", "\x80\x01\tz"} << U8 << false;
    QTest::newRow("utf-8 mark") << QByteArray("\xEF\xBB\xBF"
                                              "a\r\nb\r\n")
                                << QByteArrayList{"a", "b"} << U8 << true;
    // A file that holds only the UTF-8 mark gives no lines, but it still asks for the mark to be
    // written again.
    QTest::newRow("utf-8 mark alone") << QByteArray("\xEF\xBB\xBF") << QByteArrayList{} << U8 << true;
    // Only the first mark is taken off. A second one right after it stays as text at the start of
    // the first line.
    QTest::newRow("second utf-8 mark is text") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                                                             "a")
                                               << QByteArrayList{"\xEF\xBB\xBF"
                                                                 "a"}
                                               << U8 << true;
    // After a UTF-16 mark, the byte order follows the mark and line ends may mix CRLF and LF as in
    // UTF-8. The text is turned into UTF-8.
    QTest::newRow("utf-16le") << QByteArray("\xFF\xFE") + utf16("a\r\n" + accented + "\nb", LE)
                              << QByteArrayList{"a", accented.toUtf8(), "b"} << LE << true;
    QTest::newRow("utf-16be") << QByteArray("\xFE\xFF") + utf16("a\r\n" + accented + "\r\n", BE)
                              << QByteArrayList{"a", accented.toUtf8()} << BE << true;
    QTest::newRow("utf-16le mark alone") << QByteArray("\xFF\xFE") << QByteArrayList{} << LE << true;
    // The five bytes are the mark, "a" as one unit and one byte left over. The leftover byte
    // becomes one replacement character after "a".
    QTest::newRow("utf-16le odd byte count") << QByteArray("\xFF\xFE"
                                                           "a\0b",
                                                           5)
                                             << QByteArrayList{"a\xEF\xBF\xBD"} << LE << true;
    // The same in big-endian order: a mark and one stray byte give one line that holds only a
    // replacement character.
    QTest::newRow("utf-16be mark and odd byte")
        << QByteArray("\xFE\xFF\0", 3) << QByteArrayList{"\xEF\xBF\xBD"} << BE << true;
    // A U+FEFF right after the UTF-16 mark is text, not a second mark. It comes back as the UTF-8
    // mark bytes at the start of the line.
    QTest::newRow("utf-16le text starting with U+FEFF") << QByteArray("\xFF\xFE\xFF\xFE"
                                                                      "a\0\r\0\n\0",
                                                                      10)
                                                        << QByteArrayList{"\xEF\xBB\xBF"
                                                                          "a"}
                                                        << LE << true;
    // A lone surrogate must not read as a real "?".
    QTest::newRow("utf-16le lone high surrogate") << QByteArray("\xFF\xFE\x3D\xD8"
                                                                "a\0?\0",
                                                                8)
                                                  << QByteArrayList{"\xEF\xBF\xBD"
                                                                    "a?"}
                                                  << LE << true;
    // A low surrogate with no high one before it is replaced the same way, and the unit after it
    // is read normally.
    QTest::newRow("utf-16be lone low surrogate") << QByteArray("\xFE\xFF\xDF\xB5\0a", 6)
                                                 << QByteArrayList{"\xEF\xBF\xBD"
                                                                   "a"}
                                                 << BE << true;
    // This gives two replacement characters: one for the high surrogate that has no partner and
    // one for the single byte after it.
    QTest::newRow("utf-16le high surrogate then odd byte")
        << QByteArray("\xFF\xFE\x3D\xD8\x3C", 5) << QByteArrayList{"\xEF\xBF\xBD\xEF\xBF\xBD"} << LE << true;
    // A proper surrogate pair becomes one four-byte UTF-8 character. U+FFFE and U+FFFF are kept as
    // characters rather than replaced.
    QTest::newRow("utf-16be pair, U+FFFE and U+FFFF")
        << QByteArray("\xFE\xFF\xD8\x3C\xDF\xB5\xFF\xFE\xFF\xFF", 10)
        << QByteArrayList{"\xF0\x9F\x8E\xB5\xEF\xBF\xBE\xEF\xBF\xBF"} << BE << true;
}

// Parses each row's bytes and checks all three results, so a row passes only when the lines, the
// encoding and the mark all match.
void PlaylistFileTest::readCutsLinesAndFindsMark()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArrayList, lines);
    QFETCH(TextEncoding, encoding);
    QFETCH(bool, mark);

    const StringList list = ParsePlaylistText(bytes);
    QCOMPARE(list.lines, lines);
    QCOMPARE(list.Encoding, encoding);
    QCOMPARE(list.WriteBOM, mark);
}

// Rows give a list as lines, encoding and mark, together with the exact bytes PlaylistFileBytes
// must produce for it.
void PlaylistFileTest::writeEndsEveryLineWithCrLf_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<TextEncoding>("encoding");
    QTest::addColumn<bool>("mark");
    QTest::addColumn<QByteArray>("bytes");

    const auto None = TextEncoding::None, U8 = TextEncoding::UTF8;
    const auto LE = TextEncoding::UTF16LE, BE = TextEncoding::UTF16BE;

    // With no encoding, no mark and no lines, the file is empty. The next row shows that a UTF-8
    // mark is written even with no lines after it.
    QTest::newRow("empty playlist") << QByteArrayList{} << None << false << QByteArray();
    QTest::newRow("empty playlist with mark") << QByteArrayList{} << U8 << true << QByteArray("\xEF\xBB\xBF");
    // Every line ends with CRLF, the last one too. With no encoding or with UTF-8, the line bytes
    // are written as given.
    QTest::newRow("two entries, no mark") << QByteArrayList{"C:\\a.mp3", "http://host/b.mp3"} << None << false
                                          << QByteArray("C:\\a.mp3\r\nhttp://host/b.mp3\r\n");
    // Empty lines still get their line end: three lines give three CRLFs, so the file is
    // "\r\na\r\n\r\n".
    QTest::newRow("empty entries") << QByteArrayList{"", "a", ""} << U8 << false << QByteArray("\r\na\r\n\r\n");
    QTest::newRow("bytes unchanged") << QByteArrayList{"x\xFF\xC3(", "\xC3\xA9"} << U8 << false
                                     << QByteArray("x\xFF\xC3(\r\n\xC3\xA9\r\n");
    QTest::newRow("utf-8 mark") << QByteArrayList{"a"} << U8 << true
                                << QByteArray("\xEF\xBB\xBF"
                                              "a\r\n");
    // In UTF-16 each line is turned from UTF-8 into code units, and CRLF is written as two units.
    // That makes 2 mark bytes, then 3 units (6 bytes) per line, 14 bytes in all.
    QTest::newRow("utf-16le") << QByteArrayList{"a", "\xC3\xA9"} << LE << true
                              << QByteArray("\xFF\xFE"
                                            "a\0\r\0\n\0\xE9\0\r\0\n\0",
                                            14);
    QTest::newRow("utf-16be") << QByteArrayList{"a", "\xC3\xA9"} << BE << true
                              << QByteArray("\xFE\xFF\0a\0\r\0\n\0\xE9\0\r\0\n", 14);
    // An empty UTF-16 playlist with a mark is the two mark bytes on their own.
    QTest::newRow("utf-16le empty playlist") << QByteArrayList{} << LE << true << QByteArray("\xFF\xFE");
    // A line starting with U+FEFF follows the file's own mark, so the file begins with the mark
    // twice. Reading takes off only the first, as the matching read row shows.
    QTest::newRow("utf-16le line starting with U+FEFF") << QByteArrayList{"\xEF\xBB\xBF"
                                                                          "a"}
                                                        << LE << true
                                                        << QByteArray("\xFF\xFE\xFF\xFE"
                                                                      "a\0\r\0\n\0",
                                                                      10);
    // A U+FEFF at the start of a later line is written as an ordinary unit in the middle of the
    // file.
    QTest::newRow("utf-16be U+FEFF starting a later line")
        << QByteArrayList{"a",
                          "\xEF\xBB\xBF"
                          "b"}
        << BE << true << QByteArray("\xFE\xFF\0a\0\r\0\n\xFE\xFF\0b\0\r\0\n", 16);
    // The pair and the two noncharacters are written back as the units the big-endian read row
    // took them from, here in little-endian order.
    QTest::newRow("utf-16le pair, U+FFFE and U+FFFF")
        << QByteArrayList{"\xF0\x9F\x8E\xB5\xEF\xBF\xBE\xEF\xBF\xBF"} << LE << true
        << QByteArray("\xFF\xFE\x3C\xD8\xB5\xDF\xFE\xFF\xFF\xFF\r\0\n\0", 14);
    // In UTF-8 too, a line starting with the mark bytes follows the written mark, so the file
    // holds them twice.
    QTest::newRow("utf-8 mark and a line starting with it") << QByteArrayList{"\xEF\xBB\xBF"
                                                                              "a"}
                                                            << U8 << true
                                                            << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                                                                          "a\r\n");
}

// Writes each row's list, checks the bytes, then reads them back. The encoding read back is not
// compared, because a list written with no encoding reads back as UTF-8, as the unmarked read rows
// show.
void PlaylistFileTest::writeEndsEveryLineWithCrLf()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(TextEncoding, encoding);
    QFETCH(bool, mark);
    QFETCH(QByteArray, bytes);

    StringList list;
    list.lines = lines;
    list.Encoding = encoding;
    list.WriteBOM = mark;
    QCOMPARE(PlaylistFileBytes(list), bytes);
    // What is written reads back as the same lines in the same form.
    const StringList again = ParsePlaylistText(bytes);
    QCOMPARE(again.lines, lines);
    QCOMPARE(again.WriteBOM, mark);
}

// Rows save a list, load the bytes again and name the lines that must come back. For most rows
// these equal the lines that were saved.
void PlaylistFileTest::saveThenLoadGivesTheSamePaths_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<TextEncoding>("encoding");
    QTest::addColumn<bool>("mark");
    QTest::addColumn<QByteArrayList>("back"); // the lines read back

    const auto None = TextEncoding::None, U8 = TextEncoding::UTF8;
    const auto LE = TextEncoding::UTF16LE, BE = TextEncoding::UTF16BE;
    const QByteArray bom("\xEF\xBB\xBF"), fffd("\xEF\xBF\xBD");

    // Unmarked bytes that begin like a mark would lose their first bytes or turn into UTF-16.
    for (const QByteArray& start : {bom, QByteArray("\xFF\xFE"), QByteArray("\xFE\xFF")}) {
        // Each of the three starts gives two rows, one with no encoding and one in UTF-8, both
        // unmarked. The row name shows the start's bytes in hex.
        const QByteArrayList lines{start + "/m/a.mp3", "/m/b.mp3"};
        QTest::addRow("unmarked first line starting %s", start.toHex(' ').constData())
            << lines << None << false << lines;
        QTest::addRow("utf-8 first line starting %s", start.toHex(' ').constData()) << lines << U8 << false << lines;
    }
    // Lines that start with U+FEFF, that are only U+FEFF, or that hold it twice all survive a
    // UTF-16 round trip unchanged.
    QTest::newRow("utf-16le U+FEFF starting every line")
        << QByteArrayList{bom + "a", bom, bom + bom} << LE << true << QByteArrayList{bom + "a", bom, bom + bom};
    // A replacement character already in a line is saved and loaded like any other character.
    QTest::newRow("utf-16be U+FFFD is kept")
        << QByteArrayList{fffd + "a?"} << BE << true << QByteArrayList{fffd + "a?"};
    // UTF-16 cannot hold bytes that are not UTF-8: each such byte becomes U+FFFD.
    QTest::newRow("utf-16le invalid utf-8") << QByteArrayList{"x\xFF\xE2\x82", "\xC0\x80"} << LE << true
                                            << QByteArrayList{"x" + fffd + fffd + fffd, fffd + fffd};
    // A surrogate spelt in UTF-8 is three invalid bytes, so three replacements come back before
    // "z".
    QTest::newRow("utf-16be surrogate written in utf-8")
        << QByteArrayList{"\xED\xA0\xBDz"} << BE << true << QByteArrayList{fffd + fffd + fffd + "z"};
    // The four bytes of a value beyond U+10FFFF give four replacements, one per byte.
    QTest::newRow("utf-16le beyond U+10FFFF")
        << QByteArrayList{"\xF4\x90\x80\x80"} << LE << true << QByteArrayList{fffd + fffd + fffd + fffd};
}

// Saves, loads and compares with the expected lines, then saves the loaded list. The encoding and
// mark it carries must reproduce the first file byte for byte.
void PlaylistFileTest::saveThenLoadGivesTheSamePaths()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(TextEncoding, encoding);
    QFETCH(bool, mark);
    QFETCH(QByteArrayList, back);

    StringList list;
    list.lines = lines;
    list.Encoding = encoding;
    list.WriteBOM = mark;
    const QByteArray bytes = PlaylistFileBytes(list);
    const StringList again = ParsePlaylistText(bytes);
    QCOMPARE(again.lines, back);
    // Saving what was loaded gives the same file.
    QCOMPARE(PlaylistFileBytes(again), bytes);
}

// Builds main without creating any Qt application object.
QTEST_APPLESS_MAIN(PlaylistFileTest)
#include "tst_playlistfile.moc"
