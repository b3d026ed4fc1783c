// One key release in the search dialog's query box (filter and list rebuild)
// over a playlist of 100,000 entries: median and 90th percentile of repeated releases.
#include "app/unit1.h"
#include "platform/application.h"
#include "platform/listbox.h"
#include "search/search_unit.h"
#include "search/searchfilter.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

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

const QList<QByteArray> latinWords{"Love", "Night", "Rock", "Blue", "Moon", "Dance", "River", "Fire", "Heart",
                                   "Golden", "Road", "Rain", "Live", "Remix", "Summer", "Street", "Dream", "Song"};
const QList<QByteArray> accentedWords{"Été", "Straße", "Ñandú", "Café", "Noël", "Żółw", "Garçon", "Über", "Fjörð"};
const QList<QByteArray> cyrillicWords{"Любовь", "Ночь", "Река", "Огонь", "Сердце", "Дорога", "Дождь", "Лето",
                                      "Песня", "Мечта", "Улица", "Луна"};

struct Figures {
    double median, p90;
};

Figures summary(std::vector<double>& ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 9 / 10]};
}

// Times the filter rule alone.
Figures measureFilter(const QString& query, int runs)
{
    const QList<QByteArray>& names = Form1->PlayList->Items().all();
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const QList<QByteArray> found = MatchingNames(names, TrimQuery(query));
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    return summary(ms);
}

// Times one key release, and with processEvents the layout and painting it causes.
Figures measure(const QString& query, bool withPaint, int runs)
{
    QLineEdit* box = search_form->search_box;
    box->setText(query);
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        QTest::keyRelease(box, Qt::Key_End);
        if (withPaint)
            QCoreApplication::processEvents();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    return summary(ms);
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
        {"ASCII names", latinWords, {"e", "ro", "love", "LOVE ", "zzq", "   "}},
        {"names half with accents", latinWords + accentedWords + accentedWords, {"e", "ro", "été", "STRASSE", "zzq"}},
        {"Cyrillic names", cyrillicWords, {"о", "ре", "ЛЮБОВЬ", "zzq"}},
    };
    const int runs = 41;
    std::printf("100000 entries, %d runs each; median / 90th percentile in ms\n", runs);
    for (const Set& set : sets) {
        Form1->PlayList->Items().assign(makeNames(100000, set.words));
        std::printf("\n%s\n%-12s %8s %15s %15s %15s\n", set.title, "query", "results", "filter", "key release",
                    "+layout+paint");
        for (const char* q : set.queries) {
            const QString query = QString::fromUtf8(q);
            const Figures filter = measureFilter(query, runs);
            const Figures handler = measure(query, false, runs);
            const Figures painted = measure(query, true, runs);
            std::printf("%-12s %8d %6.2f / %6.2f %6.2f / %6.2f %6.2f / %6.2f\n",
                        ("\"" + query + "\"").toUtf8().constData(), search_form->search_list->count(), filter.median,
                        filter.p90, handler.median, handler.p90, painted.median, painted.p90);
        }
    }
    destroyWindows();
    return 0;
}
