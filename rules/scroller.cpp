/*
 * Computes a wavy credit scroller's numbers: each character's size, height and colour, when the
 * text line changes, and the credit lines.
 */
#include "rules/scroller.h"

#include <cmath>

QByteArray MakerPageAddress() { return QByteArray("https://") + MakerHost + "/index.htm?capuoogh=nopzzjam49"; }

// Under the default rounding mode, halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int RoundEven(double value) { return static_cast<int>(std::nearbyint(value)); }

TGraphicsColor InterpolateColor(TGraphicsColor Color1, TGraphicsColor Color2, double Factor)
{
    auto channel = [&](int shift) -> TGraphicsColor {
        const int c1 = static_cast<int>((Color1 >> shift) & 0xFF);
        const int c2 = static_cast<int>((Color2 >> shift) & 0xFF);
        // For channels 0 and 255 at Factor 0.5, the value 127.5 rounds to 128.
        return static_cast<TGraphicsColor>(RoundEven((c2 - c1) * Factor + c1)) & 0xFF;
    };
    return channel(0) + channel(8) * 256 + channel(16) * 65536;
}

double WaveLengthAt(double Angle, double BaseWaveLength) { return std::sin(Angle / 5.0) * 5 * Pi + BaseWaveLength; }

CharLook CharacterLook(int i, int n, double Angle, double WaveLength, int Amplitude, int ClientHeight,
                       TGraphicsColor StartColor, TGraphicsColor EndColor)
{
    const double position = static_cast<double>(i) / n;
    const double CharAngle = position * WaveLength + Angle;
    // CharDepth runs from 0.5 to 1.5, so DepthFactor runs from 4/3 to 4 and the size from about 27
    // to 80.
    const double CharDepth = std::sin(i + Angle) * 0.5 + 1.0;
    const double CharSize = (2.0 / CharDepth) * 20.0;
    const double DepthFactor = 2.0 / CharDepth;
    const int YPosition = RoundEven(std::sin(CharAngle) * Amplitude * DepthFactor + (ClientHeight - 130) * 0.5) + 20;
    return {RoundEven(CharSize), YPosition, InterpolateColor(StartColor, EndColor, position)};
}

bool LineChangeDue(int TextPosition, int width)
{
    // The sum is taken in long long so it cannot overflow int; the line changes once TextPosition
    // is below minus twice width.
    return static_cast<long long>(TextPosition) + width < -static_cast<long long>(width);
}

std::array<QByteArray, 6> CreditLines(const QByteArray& userName)
{
    return {
        "Zembrook Proudly Presents: Vantorra - Coded by Korvath!",
        "Thanks " + userName + " for using our software!",
        "The Flonkit` Ghost from Vantorra 3 - back in 2001!",
        QByteArray("Stay tuned for more exciting projects - visit ") + MakerHost,
        "Vantorra Quelmoor Edition by Zembrook",
        "Zembrook - Turning Dreams Into Reality...",
    };
}

QByteArray UserNameOrDefault(const std::optional<QByteArray>& loginName)
{
    constexpr int bufferSize = 256;
    // A name of 256 bytes or more falls back to "User"; a name of 255 bytes is kept.
    if (!loginName || loginName->size() + 1 > bufferSize)
        return "User";
    return *loginName;
}
