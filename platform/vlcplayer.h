#pragma once
#include <QByteArray>
#include <QList>
#include <QWidget>
#include <cstdint>
#include <mutex>

struct libvlc_instance_t;
struct libvlc_media_player_t;
struct libvlc_event_t;

// The player control: plays media into this widget through the engine.
// The engine is created at the first play request. Its events arrive on the
// engine's threads and are re-posted to the UI thread, where they become the
// notification signals below, one at a time and in order.
class VlcPlayer : public QWidget {
    Q_OBJECT
public:
    explicit VlcPlayer(QWidget* parent = nullptr);
    ~VlcPlayer() override;

    // The engine's start arguments; a change takes effect at the next attempt
    // to create the engine (that is, only while it does not exist yet).
    static QList<QByteArray> defaultEngineArguments();
    void setEngineArguments(const QList<QByteArray>& arguments) { engineArguments_ = arguments; }

    // Opens path as a local file when one of that name exists, otherwise as a
    // location (text without a scheme as the missing local file it names).
    // When the engine cannot be created, raises encountered error before
    // returning; other failures are reported later by the engine.
    void Play(const QByteArray& path, int timeoutMs = 1000);
    void Pause();
    void Resume();
    // Ends playback only while playing, then waits up to timeoutMs for it to end.
    void Stop(int timeoutMs = 1000);
    // Seeks; while not playing, raises time changed before returning.
    void SetVideoPosInMs(int64_t ms);
    // Volume in percent, 0 to 200; other values are ignored.
    void SetAudioVolume(int volume);
    // 0 while no engine player exists.
    int64_t GetVideoLenInMs() const;
    int64_t GetVideoPosInMs() const;
    // The two above as "hh:mm:ss".
    QByteArray GetVideoLenStr() const;
    QByteArray GetVideoPosStr() const;

    // Time notifications for times from `from` up to before `until` change
    // nothing the window shows: they are held back (on the engine's thread,
    // without waking the window). A seek, a new medium or a new length ends
    // the hold; a time before `from` is never held.
    void HoldTimeChangedUntil(int64_t from, int64_t until);
    // Raises time changed at once when one was held back since the last.
    void RaiseHeldTimeChanged();

    // The mouse on the screen at the press, move or release being raised:
    // the window may have moved since the event, its own coordinates with it.
    QPoint MouseScreenPos() const { return mouseScreenPos_; }

    bool IsPlaying() const;
    // Why the engine could not be created at the last attempt; empty once it is.
    const QByteArray& EngineError() const { return engineError_; }
    // True while Play runs (a notification raised from inside it can be told apart).
    bool IsInsidePlay() const { return insidePlay_; }

signals:
    void mediaPlayerLengthChanged(qint64 time);
    void mediaPlayerTimeChanged(qint64 time);
    void mediaPlayerPaused();
    void mediaPlayerEndReached();
    void mediaPlayerEncounteredError();
    void dblClick();
    void mouseDown(int x, int y);
    void mouseMove(int x, int y);
    void mouseUp(int x, int y);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool createEngine();
    void stopAndWait(int timeoutMs);
    static void onEngineEvent(const libvlc_event_t* event, void* self);
    bool holdsTime(int64_t time);
    void endHold();

    QList<QByteArray> engineArguments_;
    libvlc_instance_t* instance_ = nullptr;
    libvlc_media_player_t* player_ = nullptr;
    QByteArray engineError_;
    bool insidePlay_ = false;
    QPoint mouseScreenPos_;

    // Shared with the engine's threads.
    std::mutex holdLock_;
    int64_t holdFrom_ = 0;
    int64_t holdUntil_ = 0;
    bool held_ = false;
};
