// Writes the about box's tune: makemidi assets/pdn.mid
// A short piece in A minor, 132 beats a minute: square lead over an electric
// piano arpeggio, synth bass and a plain drum beat, played twice.
#include "tools/midiwriter.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {
constexpr int Quarter = 480;
constexpr int Eighth = Quarter / 2;
constexpr int Bar = 4 * Quarter;
constexpr int Lead = 0, Piano = 1, Bass = 2, Drums = 9;

// "A5" -> 81; sharps as "G#5".
int keyOf(const std::string& name)
{
    static const std::map<char, int> steps{{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5}, {'G', 7}, {'A', 9}, {'B', 11}};
    int key = steps.at(name[0]);
    size_t at = 1;
    if (name[at] == '#') {
        ++key;
        ++at;
    }
    return key + 12 * (std::stoi(name.substr(at)) + 1);
}

// A bar of melody: "E5:2 A5:2 C6:1 ..." with lengths in eighths; "R" rests.
int addMelody(midi::Song& song, int start, const std::string& bar)
{
    std::istringstream words(bar);
    std::string word;
    int at = start;
    while (words >> word) {
        const size_t colon = word.find(':');
        const int length = std::stoi(word.substr(colon + 1)) * Eighth;
        const std::string name = word.substr(0, colon);
        if (name != "R")
            song.notes.push_back({at, length - 20, Lead, keyOf(name), 96});
        at += length;
    }
    return at;
}

// Root and the chord's two upper notes, as offsets from the root.
struct Chord {
    const char* root;
    int third;
    int fifth;
};

void addAccompaniment(midi::Song& song, int start, const Chord& chord)
{
    const int root = keyOf(chord.root);
    const int arpeggio[4] = {root + 12, root + 12 + chord.third, root + 12 + chord.fifth, root + 24};
    for (int step = 0; step < 16; ++step)
        song.notes.push_back({start + step * Quarter / 4, Quarter / 4, Piano, arpeggio[step % 4], 52});
    for (int step = 0; step < 8; ++step)
        song.notes.push_back({start + step * Eighth, Eighth - 30, Bass, root - 12 + (step % 2) * 12, 90});
    for (int beat = 0; beat < 4; ++beat)
        song.notes.push_back({start + beat * Quarter, Eighth, Drums, beat % 2 ? 38 : 36, 100});
    for (int step = 0; step < 8; ++step)
        song.notes.push_back({start + step * Eighth, Eighth / 2, Drums, 42, step % 2 ? 50 : 70});
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: makemidi <file.mid>\n");
        return 2;
    }
    midi::Song song;
    song.microsecondsPerQuarter = 60'000'000 / 132;
    song.programs = {{Lead, 80}, {Piano, 4}, {Bass, 38}};

    const Chord chords[8] = {{"A3", 3, 7}, {"F3", 4, 7}, {"C4", 4, 7}, {"G3", 4, 7},
                             {"A3", 3, 7}, {"F3", 4, 7}, {"G3", 4, 7}, {"E3", 4, 7}};
    const char* melody[8] = {
        "E5:2 A5:2 C6:1 B5:1 A5:2",      "C6:3 A5:1 F5:2 A5:2", "G5:2 E5:2 G5:1 C6:1 E6:2", "D6:3 B5:1 G5:4",
        "A5:1 B5:1 C6:2 E6:2 D6:1 C6:1", "A5:2 C6:2 F6:3 E6:1", "D6:2 B5:2 G5:2 B5:2",      "G#5:2 B5:2 E6:4",
    };
    int at = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int bar = 0; bar < 8; ++bar) {
            const bool ending = pass == 1 && bar == 7;
            addAccompaniment(song, at, ending ? Chord{"A3", 3, 7} : chords[bar]);
            addMelody(song, at, ending ? "A5:6 R:2" : melody[bar]);
            at += Bar;
        }
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << midi::write(song);
    return out.good() ? 0 : 1;
}
