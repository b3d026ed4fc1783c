#include "platform/vlcplayer.h"

VlcPlayer::VlcPlayer(QWidget* parent) : QWidget(parent) {}
VlcPlayer::~VlcPlayer() = default;

void VlcPlayer::Play(const QByteArray&, int) {}
void VlcPlayer::Pause() {}
void VlcPlayer::Resume() {}
void VlcPlayer::Stop(int) {}
void VlcPlayer::SetVideoPosInMs(int64_t) {}
void VlcPlayer::SetAudioVolume(int) {}
int64_t VlcPlayer::GetVideoLenInMs() const { return 0; }
int64_t VlcPlayer::GetVideoPosInMs() const { return 0; }
