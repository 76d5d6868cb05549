/*
 * Turns command text into an id by trying one word table from top to bottom, and finds the
 * argument from the length of the id's word. ClassifyCommand does the matching, CommandWord reads
 * the same table from id to word, and ParseCommand uses both to fill a record with the argument as
 * text, as split words and as a number. The table is constant and no state is kept here between
 * calls.
 */
#include "foundation/sv_commands.h"

#include "foundation/qv_utils.h"

namespace {

enum TMatch { mEquals, mBegins };

struct TCommandWord
{
    // Must be lower case, since the text is lower-cased before it is compared. A trailing blank is
    // part of the match, so "run" alone is no command.
    const char* Word;
    TMatch Match;
    TCommandId Id;
};

// Tried in this order: a longer word that begins with a shorter one stands first.
constexpr TCommandWord CommandWords[] = {
    {"stop", mEquals, cmdStop},
    {"next", mBegins, cmdNext},
    {"profile ", mBegins, cmdProfile},
    {"setvol ", mBegins, cmdSetVol},
    {"playrequestedsong", mBegins, cmdPlayRequestedSong},
    {"playlist ", mBegins, cmdPlaylist},
    {"play", mBegins, cmdPlay},
    {"set ", mBegins, cmdSetClr},
    {"clr ", mBegins, cmdSetClr},
    {"load ", mBegins, cmdLoad},
    {"poweroff", mBegins, cmdPowerOff},
    {"reboot", mBegins, cmdReboot},
    {"clearplaylist", mEquals, cmdClearPlaylist},
    {"getrandomplaylist ", mBegins, cmdGetRandomPlaylist},
    {"fadeout", mBegins, cmdFadeOut},
    {"generate", mBegins, cmdGenerate},
    {"pause", mBegins, cmdPause},
    {"connect", mBegins, cmdConnect},
    {"disconnect", mBegins, cmdDisconnect},
    {"scheduler ", mBegins, cmdScheduler},
    {"run ", mBegins, cmdRun},
    {"streamarchive ", mBegins, cmdStreamArchive},
    {"makelibrary ", mBegins, cmdMakeLibrary},
    {"adsupdate", mEquals, cmdAdsUpdate},
    {"createbackup ", mBegins, cmdCreateBackup},
    {"download ", mBegins, cmdDownload},
    {"setencodersource ", mBegins, cmdSetEncoderSource},
    {"silencedetector ", mBegins, cmdSilenceDetector},
    {"getfile ", mBegins, cmdGetFile},
    {"weather ", mBegins, cmdWeather},
    {"series ", mBegins, cmdSeries},
    {"send ", mBegins, cmdSend},
    {"setdtmfsource ", mBegins, cmdSetDtmfSource},
    {"stopoverlays", mBegins, cmdStopOverlays},
    {"enablegroup ", mBegins, cmdEnableGroup},
    {"disablegroup ", mBegins, cmdDisableGroup},
    {"enablevo", mBegins, cmdEnableVO},
    {"disablevo", mBegins, cmdDisableVO},
    {"autointro ", mBegins, cmdAutoIntro},
    {"relaystart ", mBegins, cmdRelayStart},
    {"relaystop", mBegins, cmdRelayStop},
    {"eqpreset ", mBegins, cmdEqPreset},
    {"resetplayedstate", mEquals, cmdResetPlayedState},
    {"adsremote", mEquals, cmdAdsRemote},
};

// A timed pause playlist item ("pause #10"): the text, or its file-name part after
// the last "\" or ":", begins with "pause ". Such a text is no pause command.
bool IsPauseItemText(const QString& lower)
{
    const QLatin1String head("pause ");
    if (lower.startsWith(head))
        return true;
    // The cut is -1 when neither separator occurs. For "pauses\pause #10" it is 6, and the text
    // from 7 on begins with the head.
    const qsizetype cut = qMax(lower.lastIndexOf(QLatin1Char('\\')), lower.lastIndexOf(QLatin1Char(':')));
    return cut >= 0 && QStringView(lower).mid(cut + 1).startsWith(head);
}

std::optional<int> WholeNumber(const QString& AText)
{
    // Stays false for empty text, trailing letters or a value outside int, so "12a" gives no
    // number instead of 12.
    bool ok = false;
    const int value = AText.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

int ClassifyCommand(const QString& AText)
{
    QString text = AText;
    StripQuotes(text);
    // QString::toLower uses the Unicode case tables, never the user's locale.
    text = text.toLower();
    for (const TCommandWord& w : CommandWords) {
        const QLatin1String word(w.Word);
        const bool match = w.Match == mEquals ? text == word : text.startsWith(word);
        if (!match)
            continue;
        // The prefix "pause" also matches "pause #10"; skipping the entry leaves that text without
        // a match, so it ends as cmdNone, while "pause" alone stays a command.
        if (w.Id == cmdPause && IsPauseItemText(text))
            continue;
        return w.Id;
    }
    return cmdNone;
}

QLatin1String CommandWord(int AId)
{
    for (const TCommandWord& w : CommandWords)
        if (w.Id == AId)
            return QLatin1String(w.Word);
    return {};
}

qsizetype CommandArgumentPos(int AId)
{
    const QLatin1String word = CommandWord(AId);
    // The blank is already counted in "setvol " (7); "stop" has none, so 1 is added for the
    // separator (5). An id without a word gives 1, so check the id before using the position.
    return word.endsWith(QLatin1Char(' ')) ? word.size() : word.size() + 1;
}

QString CommandArgument(const QString& ACmd, int AId)
{
    return ACmd.mid(CommandArgumentPos(AId));
}

bool IsCommand(const QString& AText)
{
    return ClassifyCommand(AText) > 0;
}

bool IsCommandFile(const QString& AFileName)
{
    QString name = AFileName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Cutting the folder off first keeps a dot in a folder name from being taken for the
    // extension. Without a separator lastIndexOf gives -1 and the whole name is kept.
    const QString file = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && file.mid(dot).toLower() == QLatin1String(".command");
}

bool IsTrackInsertingCommandId(int AId)
{
    return AId == cmdGetRandomPlaylist || AId == cmdPlayRequestedSong || AId == cmdGetFile;
}

int TCommand::WordNumberOr(qsizetype AIndex, int ADefault) const
{
    return AIndex >= 0 && AIndex < Words.size() ? WholeNumber(Words[AIndex]).value_or(ADefault) : ADefault;
}

TCommand ParseCommand(const QString& AText)
{
    TCommand cmd;
    cmd.Text = AText;
    StripQuotes(cmd.Text);
    cmd.Lower = cmd.Text.toLower();
    cmd.Id = ClassifyCommand(cmd.Text);
    cmd.ArgPos = CommandArgumentPos(cmd.Id);
    cmd.Arg = cmd.Text.mid(cmd.ArgPos);
    // The word stands at the start of both strings, so one position serves both: "SetVol 50" gives
    // position 7, Arg "50", one word and Number 50.
    cmd.LowerArg = cmd.Lower.mid(cmd.ArgPos);
    cmd.Words = cmd.Arg.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    cmd.Number = WholeNumber(cmd.Arg);
    return cmd;
}

bool IsTrackInsertingCommand(const QString& AText)
{
    return IsTrackInsertingCommandId(ClassifyCommand(AText));
}
