#pragma once

// Encoder command lines and formats of the broadcast outputs: for each iFormat the
// command line of its encoder program, the content type handed to the server, and
// the channel count of the output's mixer. Pure functions; any thread (the caller
// holds the broadcast lock while it reads the output and the settings).
#include <QString>

class TBroadcastOutput;
class TBroadcastSettings;

// The encoder formats of iFormat; 7 and up are custom encoders (iFormat - 7).
enum TEncoderFormat : int {
    efMP3 = 0,
    efOGG = 1,
    efAAC = 2,
    efAACPlus = 3,
    efFLAC = 4,
    efOPUS = 5,
    efWMA = 6,
    efCustom = 7,
};

struct TEncoderCommand
{
    QString CommandLine;
    QString ContentType;
};

// A sample rate in kHz with a point in every locale, at least one decimal and as many as the
// rate needs: 44100 "44.1", 48000 "48.0", 22050 "22.05", 11025 "11.025".
QString KHzText(int ASampleRate);

// The program folder's "Plugins/", where the built-in formats' programs are looked for first.
QString EncoderFolder();

// The command line and content type of AOutput's format (Windows Media: none). The built-in
// formats run the encoder folder's program (quoted when the folder has a blank); an index
// of a custom encoder out of range leaves the folder alone as the command line and
// "audio/unknown" as the content type, and starting that fails.
TEncoderCommand BuildEncoderCommand(const TBroadcastOutput& AOutput, const TBroadcastSettings& ASettings,
                                    const QString& AEncoderFolder);

// ffmpeg's codec options of an AAC+ output: libfdk_aac, a cut-off by bitrate and the
// HE-AAC profile (v2 at 56 kbps and below in stereo).
QString AacPlusCodecOptions(int ABitrate, int AChannels);

// A custom command line with {Bitrate}, {Channels}, {SampleRate} and {KSampleRate}
// replaced, in any case.
QString ReplaceEncoderPlaceholders(const QString& ACommandLine, int ABitrate, int AChannels, int ASampleRate);

// The channel count of the output's mixer: iChannels for AAC, AAC+, FLAC and Windows
// Media, 2 otherwise (the encoder downmixes).
int EncoderMixerChannels(const TBroadcastOutput& AOutput);

// Whether the ffmpeg that AAC+ outputs start (the encoder folder's, else the PATH's) has the
// named encoder; asked once per program and name, later answers come from memory. Blocks
// while ffmpeg lists its encoders: never on the main thread.
bool FfmpegHasEncoder(const QString& AEncoderFolder, const QString& AEncoder);
