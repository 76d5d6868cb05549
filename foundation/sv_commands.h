#pragma once

// Command words: the id of every text command (playlist command items, scheduler
// events, the cart wall, hot keys, song requests, the remote interface). The
// command interpreter switches on the id; the actions live there.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// 0 = not a command; 1..46 = the commands (3, 11 and 15 are never returned).
enum TCommandId : uint8_t {
    cmdNone = 0,
    cmdStop = 1,
    cmdNext = 2,
    cmdProfile = 4,
    cmdSetVol = 5,
    cmdPlay = 6,
    cmdSetClr = 7,
    cmdLoad = 8,
    cmdPowerOff = 9,
    cmdReboot = 10,
    cmdClearPlaylist = 12,
    cmdGetRandomPlaylist = 13,
    cmdFadeOut = 14,
    cmdGenerate = 16,
    cmdPause = 17,
    cmdConnect = 18,
    cmdDisconnect = 19,
    cmdScheduler = 20,
    cmdRun = 21,
    cmdStreamArchive = 22,
    cmdMakeLibrary = 23,
    cmdAdsUpdate = 24,
    cmdCreateBackup = 25,
    cmdDownload = 26,
    cmdSetEncoderSource = 27,
    cmdSilenceDetector = 28,
    cmdPlayRequestedSong = 29,
    cmdGetFile = 30,
    cmdWeather = 31,
    cmdSeries = 32,
    cmdSend = 33,
    cmdSetDtmfSource = 34,
    cmdStopOverlays = 35,
    cmdEnableGroup = 36,
    cmdDisableGroup = 37,
    cmdEnableVO = 38,
    cmdDisableVO = 39,
    cmdAutoIntro = 40,
    cmdRelayStart = 41,
    cmdRelayStop = 42,
    cmdEqPreset = 43,
    cmdPlaylist = 44,
    cmdResetPlayedState = 45,
    cmdAdsRemote = 46,
};

// One pair of matching quotes is removed, the text lower-cased (the same in every
// locale), and the word table tried in its order; no trimming.
int ClassifyCommand(const QString& AText);
// The one spelling of the command words: the word of AId as the table matches it,
// its trailing blank included where it has one ("getfile ", "stop"); empty for an id
// without a word. cmdSetClr has two words of one length: "set " answers for both.
QLatin1String CommandWord(int AId);
// Where the argument of a command AId begins: past its word and the one character
// that follows it.
qsizetype CommandArgumentPos(int AId);
// The text of command ACmd (of AId, not quoted) after its word and that character,
// not trimmed: "run ls -l" gives "ls -l".
QString CommandArgument(const QString& ACmd, int AId);
bool IsCommand(const QString& AText);
// The extension is ".command", in any case.
bool IsCommandFile(const QString& AFileName);
// getrandomplaylist, playrequestedsong and getfile: they insert tracks (the
// remote interface refuses them).
bool IsTrackInsertingCommand(const QString& AText);
bool IsTrackInsertingCommandId(int AId);

// One command parsed once, where it enters the station (the remote interface, a scheduler
// event, a playlist command item, a cart, the command line): this record is what travels to
// the interpreter, which reads its id and its argument, split and typed here, and never
// classifies or converts the text again.
struct TCommand
{
    int Id = cmdNone;     // a TCommandId; cmdNone: the text is no command
    QString Text;         // one pair of quotes removed
    QString Lower;        // Text lower-cased
    qsizetype ArgPos = 0; // where the argument begins: past the word and the character after it
    QString Arg;          // Text from ArgPos on, not trimmed
    QString LowerArg;     // Arg lower-cased
    QStringList Words;    // Arg split at blanks, empty parts left out
    std::optional<int> Number; // Arg, trimmed, as a whole number

    int NumberOr(int ADefault) const { return Number.value_or(ADefault); }
    // Word AIndex as a whole number; ADefault when there is no such word or it is no number.
    int WordNumberOr(qsizetype AIndex, int ADefault) const;
};
// Removes one pair of quotes and classifies the rest (ClassifyCommand).
TCommand ParseCommand(const QString& AText);
