#pragma once

// The stream archive: records the station's output (the main mix or a line input, with the
// microphone when it is muted locally) to files through a command-line encoder, split into
// segments of a number of minutes, only while the microphone is on, or for a fixed duration
// into a given file.
//
// The archive mixer, its source and the reader thread run for the whole recording; each file
// has its own encoder on a push channel that the reader fills. A split hands the reader the next
// file's encoder: what was read before goes to the old one, which gets the end of its input and
// finishes its file, and the next sample is the new file's first. No sample is lost or doubled.
//
// Threads: switching, the timers and the restart run on the main thread; the reader thread only
// reads the mixer and feeds the encoders; the encoder notification runs on the sound library's
// thread and only queues the restart to the main thread; the microphone hook runs on the thread
// that switches the microphone.
#include "foundation/tdatetime.h"
#include "platform/sound/snd_handle.h"

#include <QString>
#include <cstdint>
#include <functional>

class TPlayerIni;

struct TCodecParams
{
    int FormatIdx = 0; // 0 MP3, 1 OGG, 2 AAC+, 3 FLAC, 4 OPUS
    int Bitrate = 0;   // kbps
    int Channels = 1;
};

// What the archive works with. Empty members take the program's own: the player settings, the
// audio engine's main and microphone mixers and line inputs, MicLocalMute of the system
// settings, ReportError and LogEvent, the program folder and AdjustedNow. Tests set their own.
struct TStreamArchiveEnv
{
    TPlayerIni* Settings = nullptr;
    std::function<TSndHandle()> MainMixer, MicMixer;
    std::function<TSndHandle(int ALine)> LineChannel; // a new decoding channel of line input 1 or 2
    std::function<bool()> MicLocalMute;
    std::function<void(const QString&)> ReportError;
    std::function<void(const QString& AText, bool AError)> LogEvent; // error or system
    std::function<TDateTime()> Now;
    QString ProgramFolder; // with a trailing "/"
    int RestartDelayMs = 2000;
};

// Main thread. AStateChanged is called when the stop timer ends a recording.
void InitStreamArchive(std::function<void()> AStateChanged, const TStreamArchiveEnv& AEnv = {});
// Main thread: stops any recording and forgets the environment.
void FinalizeStreamArchive();

// Main thread. See the class comment; a switch to the state already wanted does nothing but
// drop the pending file name and duration.
void StreamArchiveSwitch(bool AOn, bool AResetRestarts = true, bool AKeepStopTimer = false);
// Main thread. The next start writes to AFileName as it is and, unless ADurationMs is -1, stops
// after that long. Forgotten at the end of the next switch.
void SetNextArchiveRecording(const QString& AFileName, int64_t ADurationMs);
bool StreamArchiveActive();       // any thread: the archive mixer exists
int64_t GetArchiveStartTick();    // any thread: TickCount64 when the current file began
// Any thread: the microphone started (true) or stopped.
void ArchiveMicStateChanged(bool AMicOn);
// Main thread: the split timer's work, a gapless move to the next file.
void StreamArchiveSplit();
// The current file's name, empty when not recording (status and tests). Main thread.
QString StreamArchiveFileName();

// "%y" "%m" "%d" "%hh" "%nn" "%ss" "%t" in any case, then "." AExtension.
QString ExpandArchiveFileName(const QString& ATemplate, const QString& AExtension, TDateTime ANow);
// AExtension is left as it is for a command line of no known encoder.
TCodecParams ParseArchiveCommandLine(const QString& ACommandLine, QString& AExtension);
QString MakeArchiveCommandLine(int AFormatIdx, int ABitrate, int AChannels);
// "::s" the quoted file name, "%SRh" the rate in Hz, "%SR" in kHz ("22.05"), in that order.
QString ReplaceArchivePlaceholders(const QString& ACommandLine, const QString& AFileName, int ASampleRate);
// The stored command line as it is run: the program looked for in AEncoderFolder first, and
// lame's "-x" (byte swap, which turns our little-endian samples into noise) left out; *ADroppedSwap
// tells whether it was.
QString ArchiveRunCommandLine(const QString& ACommandLine, const QString& AEncoderFolder, bool* ADroppedSwap);
// Encoders of the archive that have not yet finished their files (0 once every file is complete).
// Any thread.
int StreamArchiveEncodersAlive();
// Frames the reader has handed to the encoders since the program started. Any thread.
int64_t StreamArchiveFramesRead();
