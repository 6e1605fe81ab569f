#pragma once
// The alarm sound behind a small interface, so that tests can see "played once, stopped when
// the box closed" without a sound device.

#include <QString>
#include <memory>

class QAudioOutput;
class QMediaPlayer;

class AlarmPlayer {
public:
    virtual ~AlarmPlayer() = default;
    // Starts the sound once, in the background; false when it cannot be played.
    virtual bool play() = 0;
    virtual void stop() = 0;
};

// Qt Multimedia playing a file. Without an audio output it plays nothing and says so: the
// player is only made when QMediaDevices lists an output (a backend without one may crash or
// "play" silently).
class MediaAlarmPlayer : public AlarmPlayer {
public:
    explicit MediaAlarmPlayer(const QString& file);
    ~MediaAlarmPlayer() override;
    bool play() override;
    void stop() override;

private:
    QString m_file;
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
};
