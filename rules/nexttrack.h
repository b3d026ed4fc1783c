#pragma once
#include <functional>

// A uniform integer from 0 to n-1.
using RandomSource = std::function<int(int n)>;

// Seeds the program's generator from the millisecond tick count; done once at start-up.
void Randomize();
// The program's generator.
int Random(int n);

// The entry to play after currentIndex (-1: nothing selected), or -1 when
// playback stops.
int NextTrackIndex(int currentIndex, int totalItems, bool randomPlayback, bool continuousPlayback,
                   const RandomSource& random = Random);
