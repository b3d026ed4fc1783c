// The scroller's numbers: colour blend, wave, per-character look, line change, user name.
#include "rules/scroller.h"

#include <QtTest>

class TestAboutScroller : public QObject {
    Q_OBJECT
private slots:
    void interpolateColorRoundsTiesToEven_data();
    void interpolateColorRoundsTiesToEven();
    void waveLengthAtStartPhase();
    void lineZeroCharactersAtStartPhase_data();
    void lineZeroCharactersAtStartPhase();
    void lineChangesOnlyBeyondTwiceTheWidth_data();
    void lineChangesOnlyBeyondTwiceTheWidth();
    void userNameFallsBackWhenMissingOrTooLong_data();
    void userNameFallsBackWhenMissingOrTooLong();
    void creditLinesCarryNameAndMakerHost();
};

void TestAboutScroller::interpolateColorRoundsTiesToEven_data()
{
    QTest::addColumn<uint>("color1");
    QTest::addColumn<uint>("color2");
    QTest::addColumn<double>("factor");
    QTest::addColumn<uint>("expected");
    // Each channel is c1 + (c2 - c1) * factor with ties rounded to even: 0 + 5 * 0.5 = 2.5 gives
    // 2, 0 + 7 * 0.5 = 3.5 gives 4.
    QTest::newRow("2.5 rounds down to even") << 0x000000u << 0x050505u << 0.5 << 0x020202u;
    QTest::newRow("3.5 rounds up to even") << 0x000000u << 0x070707u << 0.5 << 0x040404u;
    // 0x80 halfway to 0x00 is 0x40; 0x00 to 0xFF gives 127.5, rounded to 128 = 0x80; 0x80 to 0xFF
    // gives 191.5, rounded to 192 = 0xC0.
    QTest::newRow("purple to yellow half way") << 0x800080u << 0x00FFFFu << 0.5 << 0x4080C0u;
    QTest::newRow("factor 0 gives first") << 0x800080u << 0x00FFFFu << 0.0 << 0x800080u;
    QTest::newRow("factor 1 gives second") << 0x800080u << 0x00FFFFu << 1.0 << 0x00FFFFu;
    // 255 - 63.75 = 191.25 gives 0xBF; 0 + 63.75 gives 64 = 0x40.
    QTest::newRow("channels falling and rising") << 0xFF00FFu << 0x00FF00u << 0.25 << 0xBF40BFu;
}

void TestAboutScroller::interpolateColorRoundsTiesToEven()
{
    QFETCH(uint, color1);
    QFETCH(uint, color2);
    QFETCH(double, factor);
    QFETCH(uint, expected);
    QCOMPARE(InterpolateColor(color1, color2, factor), expected);
}

void TestAboutScroller::waveLengthAtStartPhase()
{
    // At angle 0 the base length comes back unchanged.
    QCOMPARE(WaveLengthAt(30.0, 5 * Pi), 11.318914885744578);
    QCOMPARE(WaveLengthAt(0.0, 5 * Pi), 5 * Pi);
}

void TestAboutScroller::lineZeroCharactersAtStartPhase_data()
{
    QTest::addColumn<int>("i");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("y");
    QTest::addColumn<uint>("color");
    // Characters are counted from 1, so the last of the 55 is 55; colours are written blue, green,
    // red, and the last one equals the end colour.
    QTest::newRow("first") << 1 << 50 << 144 << 0x7E0582u;
    QTest::newRow("second") << 2 << 31 << 175 << 0x7B0985u;
    QTest::newRow("third") << 3 << 27 << 186 << 0x790E87u;
    // The end colour is reached exactly at the last character.
    QTest::newRow("last") << 55 << 44 << 184 << 0x00FFFFu;
}

void TestAboutScroller::lineZeroCharactersAtStartPhase()
{
    QFETCH(int, i);
    QFETCH(int, size);
    QFETCH(int, y);
    QFETCH(uint, color);
    const QByteArray line0 = CreditLines("x")[0];
    QCOMPARE(line0.size(), 55);
    const double angle = 30.0;
    const CharLook look =
        CharacterLook(i, int(line0.size()), angle, WaveLengthAt(angle, 5 * Pi), 30, 519, clPurple, clYellow);
    QCOMPARE(look.size, size);
    QCOMPARE(look.y, y);
    QCOMPARE(look.color, color);
}

void TestAboutScroller::lineChangesOnlyBeyondTwiceTheWidth_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("due");
    // With width 300 from 946 in steps of 3, tick 515 ends at -599 and tick 516 at -602.
    QTest::newRow("tick 515") << -599 << 300 << false;
    // Exactly -2w is not yet due: the test is strict.
    QTest::newRow("exactly twice the width") << -600 << 300 << false;
    QTest::newRow("tick 516") << -602 << 300 << true;
    QTest::newRow("once the width is not enough") << -301 << 300 << false;
    // With a width of 0 the change is due as soon as the position is below 0.
    QTest::newRow("empty line at the edge") << 0 << 0 << false;
    QTest::newRow("empty line past the edge") << -1 << 0 << true;
}

void TestAboutScroller::lineChangesOnlyBeyondTwiceTheWidth()
{
    QFETCH(int, position);
    QFETCH(int, width);
    QFETCH(bool, due);
    QCOMPARE(LineChangeDue(position, width), due);
}

void TestAboutScroller::userNameFallsBackWhenMissingOrTooLong_data()
{
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("expected");
    // No name read gives "User".
    QTest::newRow("unreadable") << false << QByteArray() << QByteArray("User");
    QTest::newRow("255 bytes fit with the NUL") << true << QByteArray(255, 'k') << QByteArray(255, 'k');
    // 255 bytes plus the terminating NUL fit, 256 do not, and then the fallback is used.
    QTest::newRow("256 bytes do not") << true << QByteArray(256, 'k') << QByteArray("User");
    QTest::newRow("UTF-8 kept byte for byte") << true << QByteArray("zo\xc3\xab") << QByteArray("zo\xc3\xab");
}

void TestAboutScroller::userNameFallsBackWhenMissingOrTooLong()
{
    QFETCH(bool, readable);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, expected);
    QCOMPARE(UserNameOrDefault(readable ? std::optional(name) : std::nullopt), expected);
}

void TestAboutScroller::creditLinesCarryNameAndMakerHost()
{
    const auto lines = CreditLines("zo\xc3\xab");
    QCOMPARE(lines[1], QByteArray("Thanks zo\xc3\xab for using our software!"));
    // The fourth credit line ends with " - visit " and the host.
    QVERIFY(lines[3].endsWith(" - visit " + QByteArray(MakerHost)));
    // The address is parsed as encoded bytes, then its scheme, host, path and query are checked
    // one by one.
    const QUrl page = QUrl::fromEncoded(MakerPageAddress());
    QCOMPARE(page.scheme(), QString("https"));
    QCOMPARE(page.host(), QString(MakerHost));
    QCOMPARE(page.path(), QString("/index.htm"));
    QCOMPARE(page.query(), QString("capuoogh=nopzzjam49"));
}

QTEST_APPLESS_MAIN(TestAboutScroller)
#include "tst_about_scroller.moc"
