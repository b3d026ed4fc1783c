#pragma once
#include <QByteArray>
#include <QWidget>
#include <cstdint>

// The player control: plays media into this widget through the engine.
class VlcPlayer : public QWidget {
    Q_OBJECT
public:
    explicit VlcPlayer(QWidget* parent = nullptr);
    ~VlcPlayer() override;

    void Play(const QByteArray& path, int timeoutMs = 1000);
    void Pause();
    void Resume();
    void Stop(int timeoutMs = 1000);
    void SetVideoPosInMs(int64_t ms);
    void SetAudioVolume(int volume);
    int64_t GetVideoLenInMs() const;
    int64_t GetVideoPosInMs() const;
};
