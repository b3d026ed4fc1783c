#pragma once
// Media and engine settings for the playback tests and benchmarks.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QtEndian>
#include <cmath>

// The engine as the tests run it: no sound card, no title over the picture.
inline QList<QByteArray> testEngineArguments()
{
    return {"--aout=adummy", "--no-xlib", "--quiet", "--no-video-title-show"};
}

// A mono 16-bit PCM WAV file of a quiet 440 Hz tone.
inline bool writeWav(const QString& path, int ms, int rate = 8000)
{
    const quint32 samples = quint32(qint64(rate) * ms / 1000);
    QByteArray data(int(samples * 2), Qt::Uninitialized);
    for (quint32 i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(qint16(3000 * std::sin(2 * M_PI * 440 * i / rate)), data.data() + 2 * i);
    auto u32 = [](quint32 v) {
        QByteArray b(4, Qt::Uninitialized);
        qToLittleEndian(v, b.data());
        return b;
    };
    auto u16 = [](quint16 v) {
        QByteArray b(2, Qt::Uninitialized);
        qToLittleEndian(v, b.data());
        return b;
    };
    QByteArray file = "RIFF" + u32(36 + quint32(data.size())) + "WAVE";
    file += "fmt " + u32(16) + u16(1) + u16(1) + u32(quint32(rate)) + u32(quint32(rate) * 2) + u16(2) + u16(16);
    file += "data" + u32(quint32(data.size())) + data;
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(file) == file.size();
}
