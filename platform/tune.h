#pragma once
#include <QByteArray>
#include <QList>

// The sequencer the about box plays its tune on; tests substitute a scripted one.
class Sequencer {
public:
    virtual ~Sequencer() = default;
    // Opens a MIDI file by name (relative names against the current folder);
    // false, quietly, when it cannot be played.
    virtual bool open(const QByteArray& fileName) = 0;
    virtual void play() = 0;
    virtual void playFromStart() = 0;
    // The play mode ("stopped", "playing", "paused"); false when nothing is open.
    virtual bool mode(QByteArray& reply) = 0;
    virtual void stop() = 0;
    virtual void close() = 0;
};

struct libvlc_instance_t;
struct libvlc_media_player_t;

// A second, audio-only engine player; the engine's synthesizer renders the MIDI
// file with a General MIDI soundfont. The engine is created at the first open.
class Tune : public Sequencer {
public:
    Tune();
    ~Tune() override;

    // Engine arguments for tunes opened from now on (tests choose a silent output).
    static void setEngineArguments(const QList<QByteArray>& arguments);
    static QList<QByteArray> defaultEngineArguments();

    bool open(const QByteArray& fileName) override;
    void play() override;
    void playFromStart() override;
    bool mode(QByteArray& reply) override;
    void stop() override;
    void close() override;

private:
    bool createEngine();
    libvlc_instance_t* engine_ = nullptr;
    libvlc_media_player_t* player_ = nullptr;
    bool open_ = false;
};
