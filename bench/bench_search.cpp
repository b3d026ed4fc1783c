// One key release in the search dialog's query box over a playlist of 100,000
// names, until the X server has the picture (filter, result list rebuilt,
// laid out, painted, then a round trip to the server). The queries take
// turns, so every release builds a different result list. The floor, timed
// in the same rounds: a plain case-insensitive contains over the names.
// Run under Xvfb: xvfb-run -a dbus-run-session -- build/bench/bench_search
#include "benchsupport.h"
#include "app/unit1.h"
#include "platform/application.h"
#include "platform/listbox.h"
#include "search/search_unit.h"
#include "rules/searchfilter.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Names = 100000;
constexpr int Rounds = 31;

// Track-like names "NN - Word Word (Year)" from a word list.
QList<QByteArray> makeNames(int count, const QList<QByteArray>& words)
{
    QRandomGenerator rng(7);
    QList<QByteArray> names;
    names.reserve(count);
    for (int i = 0; i < count; ++i) {
        QByteArray name = QByteArray::number(i % 97 + 1).rightJustified(2, '0') + " - ";
        const int parts = 2 + int(rng.bounded(3));
        for (int p = 0; p < parts; ++p)
            name += words[int(rng.bounded(words.size()))] + (p + 1 < parts ? " " : "");
        name += " (" + QByteArray::number(1960 + int(rng.bounded(60))) + ")";
        names.append(name);
    }
    return names;
}

const QList<QByteArray> latinWords{"Love",   "Night", "Rock", "Blue", "Moon",  "Dance",  "River",  "Fire",  "Heart",
                                   "Golden", "Road",  "Rain", "Live", "Remix", "Summer", "Street", "Dream", "Song"};
const QList<QByteArray> accentedWords{"Été", "Straße", "Ñandú", "Café", "Noël", "Żółw", "Garçon", "Über", "Fjörð"};
const QList<QByteArray> cyrillicWords{"Любовь", "Ночь", "Река",  "Огонь", "Сердце", "Дорога",
                                      "Дождь",  "Лето", "Песня", "Мечта", "Улица",  "Луна"};

// The floor: each name made Qt text and searched ignoring case.
ByteStrings plainContains(const ByteStrings& names, const QString& query)
{
    ByteStrings found;
    for (const QByteArrayView name : names)
        if (QString::fromUtf8(name).contains(query, Qt::CaseInsensitive))
            found.append(name);
    return found;
}

double floorMs(const QString& query, int* hits)
{
    QElapsedTimer t;
    t.start();
    const ByteStrings found = plainContains(Form1->PlayList->Items().all(), query);
    const double ms = t.nsecsElapsed() / 1e6;
    *hits = int(found.size());
    return ms;
}

// The text is typed in, then one key release is timed until the server has the picture.
double releaseMs(const QString& query)
{
    QLineEdit* box = search_form->search_box;
    box->setText(query);
    QCoreApplication::processEvents();
    QGuiApplication::sync();
    QElapsedTimer t;
    t.start();
    QTest::keyRelease(box, Qt::Key_End);
    QCoreApplication::processEvents();
    QGuiApplication::sync();
    return t.nsecsElapsed() / 1e6;
}

// The filter rule alone.
double filterMs(const QString& query)
{
    QElapsedTimer t;
    t.start();
    const ByteStrings found = MatchingNames(Form1->PlayList->Items().all(), TrimQuery(query));
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    isolateEnvironment();
    Application app(argc, argv);
    createWindows();
    Form1->show();
    Form1->SearchClick();
    search_form->search_box->setFocus();
    if (!QTest::qWaitForWindowExposed(search_form))
        return 1;

    struct Set {
        const char* title;
        QList<QByteArray> words;
        QList<const char*> queries;
    };
    const QList<Set> sets{
        {"names half with accents", latinWords + accentedWords + accentedWords, {"e", "ro", "été", "STRASSE", "zzq"}},
        {"Cyrillic names", cyrillicWords, {"о", "ре", "ЛЮБОВЬ", "zzq"}},
        {"ASCII names", latinWords, {"e", "o", "ro", "love", "LOVE ", "zzq", "   "}},
    };
    std::printf("%d names; each query in turn with the others of its set, %d rounds; medians in ms\n", Names, Rounds);
    double floorOne = 0, oursOne = 0;
    int hitsOne = 0;
    for (const Set& set : sets) {
        Form1->PlayList->Items().assign(ByteStrings(makeNames(Names, set.words)));
        const int n = int(set.queries.size());
        std::vector<std::vector<double>> floors(n), filters(n), releases(n);
        std::vector<int> hits(n), shown(n);
        for (int round = 0; round < Rounds; ++round)
            for (int q = 0; q < n; ++q) {
                const QString query = QString::fromUtf8(set.queries[q]);
                floors[q].push_back(floorMs(TrimQuery(query), &hits[q]));
                filters[q].push_back(filterMs(query));
                releases[q].push_back(releaseMs(query));
                shown[q] = search_form->search_list->count();
            }
        std::printf("\n%s\n%-12s %8s %10s %10s %14s\n", set.title, "query", "results", "floor", "filter",
                    "release+paint");
        for (int q = 0; q < n; ++q)
            std::printf("%-12s %8d %10.2f %10.2f %14.2f\n", ("\"" + QByteArray(set.queries[q]) + "\"").constData(),
                        shown[q], median(floors[q]), median(filters[q]), median(releases[q]));
        // The goal's case: one ASCII letter that matches about 95% of the names.
        if (set.words == latinWords) {
            floorOne = median(floors[0]);
            oursOne = median(releases[0]);
            hitsOne = hits[0];
        }
    }
    std::printf("\none letter (\"e\", %d of %d names): floor (plain contains) %.2f ms, ours (key release until "
                "painted) %.2f ms, ratio %.2f (goal <= 8 ms)\n",
                hitsOne, Names, floorOne, oursOne, oursOne / floorOne);
    destroyWindows();
    return 0;
}
