/*
 * Plays the alarm file through Qt Multimedia. The output and the player are created on the first
 * play that finds an audio output and an existing file, and they are reused afterwards.
 */
#include "gui/shell/alarmplayer.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

MediaAlarmPlayer::MediaAlarmPlayer(const QString& file) : m_file(file) {}

MediaAlarmPlayer::~MediaAlarmPlayer() {
    if (m_player)
        m_player->stop();
}

bool MediaAlarmPlayer::play() {
    if (QMediaDevices::audioOutputs().isEmpty() || !QFileInfo(m_file).isFile())
        return false;
    if (!m_player) {
        m_output = std::make_unique<QAudioOutput>(QMediaDevices::defaultAudioOutput());
        m_player = std::make_unique<QMediaPlayer>();
        m_player->setAudioOutput(m_output.get());
        m_player->setLoops(1);
        m_player->setSource(QUrl::fromLocalFile(m_file));
    }
    // Rewinding first makes a repeated play start from the beginning instead of resuming.
    m_player->setPosition(0);
    m_player->play();
    // Only an error that is present right after play() counts as failure.
    return m_player->error() == QMediaPlayer::NoError;
}

void MediaAlarmPlayer::stop() {
    if (m_player)
        m_player->stop();
}
