#pragma once
#include <QByteArray>
#include <array>
#include <cstdint>
#include <optional>

// Colours as $00BBGGRR: red in the low byte, blue in the third.
using TGraphicsColor = std::uint32_t;

inline constexpr TGraphicsColor clBlack = 0x000000;
inline constexpr TGraphicsColor clPurple = 0x800080;
inline constexpr TGraphicsColor clYellow = 0x00FFFF;
inline constexpr double Pi = 3.14159265358979323846;

// The maker's host, shown by the link label and at the end of credit line 3.
inline constexpr const char* MakerHost = "zembrook.example";
QByteArray MakerPageAddress();

// Nearest integer, ties to the even one.
int RoundEven(double value);

TGraphicsColor InterpolateColor(TGraphicsColor Color1, TGraphicsColor Color2, double Factor);

// The wave length for one paint: swings between BaseWaveLength - 5π and + 5π.
double WaveLengthAt(double Angle, double BaseWaveLength);

// How character i (1-based) of an n-byte line is drawn.
struct CharLook {
    int size; // points
    int y; // top of the character cell
    TGraphicsColor color;
};
CharLook CharacterLook(int i, int n, double Angle, double WaveLength, int Amplitude, int ClientHeight,
                       TGraphicsColor StartColor, TGraphicsColor EndColor);

// A line is done once its start has passed twice its width beyond the left edge.
bool LineChangeDue(int TextPosition, int width);

// The six credit lines; line 1 thanks the user by name.
std::array<QByteArray, 6> CreditLines(const QByteArray& userName);

// The name the credits use: "User" when none could be read or it would not
// fit a 256-byte buffer together with its terminating NUL.
QByteArray UserNameOrDefault(const std::optional<QByteArray>& loginName);
