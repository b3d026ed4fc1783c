// The transport's plain rules: the next-track choice and the time text.
#include "rules/nexttrack.h"
#include "rules/timetext.h"

#include <QtTest>

// Checks NextTrackIndex against a table driven by a scripted random source, checks the spread of
// its real random source, and checks TimeText formatting.
class TransportRulesTest : public QObject {
    Q_OBJECT

private slots:
    void nextTrackFollowsTable_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("randomOn");
        QTest::addColumn<bool>("continuousOn");
        // draws are the values the scripted source returns in order, and drawsUsed is how many of
        // them the rule must consume.
        QTest::addColumn<QList<int>>("draws");
        QTest::addColumn<int>("next");
        QTest::addColumn<int>("drawsUsed");

        // An empty list gives -1 without drawing, even with random on and a draw scripted.
        QTest::newRow("empty, random") << 0 << -1 << true << true << QList<int>{0} << -1 << 0;
        QTest::newRow("empty, in order") << 0 << -1 << false << true << QList<int>{} << -1 << 0;
        // With one entry there is no other to pick, so random returns it without drawing.
        QTest::newRow("random, one entry repeats") << 1 << 0 << true << false << QList<int>{} << 0 << 0;
        QTest::newRow("random, one entry, none selected") << 1 << -1 << true << false << QList<int>{} << 0 << 0;
        // A draw equal to the current entry is rejected and drawn again: two draws of 2 are
        // refused, and 3 is taken on the third draw.
        QTest::newRow("random redraws the current entry") << 4 << 2 << true << false << QList<int>{2, 2, 3} << 3 << 3;
        QTest::newRow("random, two entries alternate") << 2 << 0 << true << false << QList<int>{0, 1} << 1 << 2;
        // With nothing selected no draw counts as the current entry, so the first draw, 0, is
        // taken.
        QTest::newRow("random, none selected takes first draw") << 3 << -1 << true << false << QList<int>{0} << 0 << 1;
        QTest::newRow("random ignores continuous at the end") << 3 << 2 << true << false << QList<int>{1} << 1 << 1;
        QTest::newRow("in order, next entry") << 3 << 0 << false << false << QList<int>{} << 1 << 0;
        QTest::newRow("in order, second to last") << 3 << 1 << false << false << QList<int>{} << 2 << 0;
        // Continuous play wraps from the last entry back to 0.
        QTest::newRow("last, continuous wraps") << 3 << 2 << false << true << QList<int>{} << 0 << 0;
        QTest::newRow("last, not continuous stops") << 3 << 2 << false << false << QList<int>{} << -1 << 0;
        QTest::newRow("none selected, continuous starts at 0") << 3 << -1 << false << true << QList<int>{} << 0 << 0;
        QTest::newRow("none selected, not continuous stops") << 3 << -1 << false << false << QList<int>{} << -1 << 0;
        QTest::newRow("single entry, continuous repeats") << 1 << 0 << false << true << QList<int>{} << 0 << 0;
    }

    void nextTrackFollowsTable()
    {
        QFETCH(int, total);
        QFETCH(int, current);
        QFETCH(bool, randomOn);
        QFETCH(bool, continuousOn);
        QFETCH(QList<int>, draws);
        QFETCH(int, next);
        QFETCH(int, drawsUsed);
        int used = 0;
        QList<int> ranges;
        // The source records the range of each request, so the test also proves that every draw
        // spans the whole list.
        auto source = [&](int n) {
            ranges.append(n);
            // Past the script: a value outside the range shows up as a wrong result.
            return used < draws.size() ? draws[used++] : n;
        };
        QCOMPARE(NextTrackIndex(current, total, randomOn, continuousOn, source), next);
        QCOMPARE(used, drawsUsed);
        QCOMPARE(ranges, QList<int>(drawsUsed, total));
    }

    // Every other entry must be reachable, about equally often.
    void randomNextIsUniformOverOtherEntries()
    {
        Randomize();
        QList<int> hits(4, 0);
        // 3000 draws from entry 1 over the three other entries expect about 1000 each, and the 800
        // to 1200 band leaves room for chance.
        for (int i = 0; i < 3000; ++i)
            ++hits[NextTrackIndex(1, 4, true, false)];
        QCOMPARE(hits[1], 0);
        for (int i : {0, 2, 3})
            QVERIFY2(hits[i] > 800 && hits[i] < 1200, qPrintable(QString::number(hits[i])));
    }

    void timeTextIsHoursMinutesSeconds_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("zero") << qint64(0) << QByteArray("00:00:00");
        // Negative times show as zero.
        QTest::newRow("negative") << qint64(-5000) << QByteArray("00:00:00");
        QTest::newRow("just under a minute") << qint64(59999) << QByteArray("00:00:59");
        // 3723456 ms is 3723 whole seconds, which is 1 hour, 2 minutes and 3 seconds; the 456 ms
        // are dropped.
        QTest::newRow("mixed") << qint64(3723456) << QByteArray("01:02:03");
        QTest::newRow("23:59:59") << qint64(86399999) << QByteArray("23:59:59");
        // Hours wrap at 24, so 25 hours show as 01.
        QTest::newRow("25 hours wrap") << qint64(25) * 3600000 << QByteArray("01:00:00");
        // 2^40 ms is 1099511627 whole seconds: 305419 hours, which is 19 after wrapping at 24,
        // then 53 minutes and 47 seconds; the value has to stay 64-bit throughout.
        QTest::newRow("beyond 32 bits") << (qint64(1) << 40) << QByteArray("19:53:47");
    }

    void timeTextIsHoursMinutesSeconds()
    {
        QFETCH(qint64, ms);
        QFETCH(QByteArray, text);
        QCOMPARE(TimeText(ms), text);
    }
};

QTEST_APPLESS_MAIN(TransportRulesTest)
#include "tst_nexttrack.moc"
