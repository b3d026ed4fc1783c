/*
 * Encodes a Song as a one-track Standard MIDI File held in a string. write() gathers timed events:
 * a tempo change, a program change for each listed channel, a note-on and note-off per note and an
 * end-of-track marker. It sorts them by tick and rank and writes each as a variable-length delta
 * from the one before. putVarLen and putBig supply the two integer encodings the format needs.
 */
#pragma once
// Writes a Standard MIDI File (format 0, one track) from a list of notes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace midi {

struct Note {
    int start; // ticks
    int length; // ticks
    int channel; // 0-15; 9 is percussion
    int key;
    int velocity;
};

struct Song {
    int ticksPerQuarter = 480;
    int microsecondsPerQuarter = 500000;
    std::vector<std::pair<int, int>> programs; // channel, program
    std::vector<Note> notes;
};

// Writes value as a variable-length quantity, seven bits per byte, most significant group first,
// with the high bit set on all but the last byte: 480 = 3 * 128 + 96 becomes 0x83 0x60.
inline void putVarLen(std::string& out, std::uint32_t value)
{
    std::uint8_t bytes[5];
    int n = 0;
    bytes[n++] = value & 0x7F;
    while (value >>= 7)
        bytes[n++] = 0x80 | (value & 0x7F);
    while (n)
        out.push_back(static_cast<char>(bytes[--n]));
}

inline void putBig(std::string& out, std::uint32_t value, int size)
{
    for (int i = size - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline std::string write(const Song& song)
{
    // (tick, order, bytes): at one tick, note-offs come before note-ons.
    std::vector<std::tuple<int, int, std::string>> events;
    const int tempo = song.microsecondsPerQuarter;
    events.emplace_back(0, 0, std::string{'\xFF', '\x51', '\x03', char(tempo >> 16), char(tempo >> 8), char(tempo)});
    for (auto [channel, program] : song.programs)
        events.emplace_back(0, 1, std::string{char(0xC0 | channel), char(program)});
    int end = 0;
    for (const Note& note : song.notes) {
        events.emplace_back(note.start, 3, std::string{char(0x90 | note.channel), char(note.key), char(note.velocity)});
        events.emplace_back(note.start + note.length, 2, std::string{char(0x80 | note.channel), char(note.key), 0});
        end = std::max(end, note.start + note.length);
    }
    // End-of-track goes at the tick of the latest note-off and ranks after everything else at that
    // tick.
    events.emplace_back(end, 4, std::string{'\xFF', '\x2F', '\x00'});
    // Being stable, the sort keeps events of equal tick and rank in the order the notes were
    // listed.
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });

    std::string track;
    int now = 0;
    for (const auto& [tick, order, bytes] : events) {
        putVarLen(track, static_cast<std::uint32_t>(tick - now));
        track += bytes;
        now = tick;
    }
    std::string file = "MThd";
    putBig(file, 6, 4);
    putBig(file, 0, 2);
    putBig(file, 1, 2);
    putBig(file, static_cast<std::uint32_t>(song.ticksPerQuarter), 2);
    file += "MTrk";
    putBig(file, static_cast<std::uint32_t>(track.size()), 4);
    return file + track;
}

} // namespace midi
