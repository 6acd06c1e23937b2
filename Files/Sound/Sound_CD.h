// Audio CD control through the multimedia command strings on the device
// "cdaudio": every operation is a short fixed sequence of commands whose text
// answers land in one shared reply buffer. Errors of the multimedia layer are
// ignored: a failed command leaves the reply as it was and the operation goes
// on. Without a drive (the only case the host layer knows) presence is false,
// every operation that tests it does nothing and answers 0.
#pragma once
#include <cstdint>

// Where the commands go; the default is host::MediaSendString. Tests put a
// drive of their own here.
extern uint32_t (*CD_SendHook)(const char* command, char* reply, int replySize);

int CD_Init();
int CD_Present();
int CD_Number();
int CD_Playing();
int CD_Paused();
int CD_Track();
int CD_Length();
int CD_TrackLength(int track);
int CD_Position();
int CD_TrackPosition();
void CD_Play(int first, int last);
void CD_Stop();
void CD_Pause();
void CD_Resume();
void CD_SetPosition(int milliseconds);
void CD_SetTrackPosition(int milliseconds);
void CD_OpenDoor();
void CD_CloseDoor();
