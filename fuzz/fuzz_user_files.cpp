// The user's files that the program opens (the first input byte picks which): a jingle
// list, autoexec.ini, a language file, the track-label list, a profile or cart wall
// file (hot keys and cart sets included) and a button style's style.ini. What is read,
// written again, reads the same; the language file's messages hold no TAB; a style's
// numbers lay buttons out without overflow.
#include "controls/qvbutton.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/qv_translate.h"
#include "fuzz_common.h"
#include "library/sv_taglist.h"
#include "mainwindow/dm_player_styles.h"
#include "mainwindow/frm_jinlist.h"
#include "scheduler/sv_scheduler_print.h"
#include "settings_dialogs/sd_autoexec.h"

#include <QApplication>
#include <QFile>

#include <exception>

namespace {

// A file that does not open gives empty bytes, not an error, so callers that compare files check
// first that the save succeeded.
QByteArray Get(const QString& AFile)
{
    QFile f(AFile);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void JingleList(const QByteArray& AIn)
{
    QStringList names;
    try {
        // Only this first read may refuse the input. The read of the written list stands outside
        // the try, so an exception there counts as a finding.
        names = ReadJingleList(fuzz::Put(QStringLiteral("jingles.lst"), AIn));
    } catch (const std::runtime_error&) {
        return;
    }
    // A list that is accepted has ten names, however many lines the file held.
    FUZZ_CHECK(names.size() == 10, QString::number(names.size()));
    const QString again = fuzz::Scratch() + QStringLiteral("jingles2.lst");
    WriteJingleList(again, names);
    const QStringList back = ReadJingleList(again);
    FUZZ_CHECK(back == names, names.join(u'|') + QStringLiteral(" / ") + back.join(u'|'));
}

// The lines of a saved autoexec.ini other than the two start words.
QStringList OtherLines(const QString& AFile)
{
    QStringList out;
    // Only a whole line equal to a start word is left out, in any letter case; one with a space
    // before it stays. Empty lines are dropped, so a save may add or remove them without failing
    // the comparison.
    for (const QString& line : ReadTemplateText(Get(AFile)).split(QStringLiteral("\r\n")))
        if (line.compare(u"startplaylist", Qt::CaseInsensitive) != 0 &&
            line.compare(u"resumeplaylist", Qt::CaseInsensitive) != 0 && !line.isEmpty())
            out << line;
    return out;
}

void Autoexec(uint8_t AFlags, const QByteArray& AIn)
{
    const QString file = fuzz::Put(QStringLiteral("autoexec.ini"), AIn);
    const TAutoexecFlags read = LoadAutoexecFlags(file);
    try {
        // A save may refuse the file by throwing, which ends the run. The second save below has no
        // such way out: it works on a file that this one has already written.
        SaveAutoexec(file, read);
    } catch (const std::exception&) {
        return;
    }
    const TAutoexecFlags same = LoadAutoexecFlags(file);
    // Taken after the first save, so only what the second save does to the other lines is
    // compared.
    const QStringList kept = OtherLines(file);
    // Saving what was read changes nothing a reader sees (both words: resume wins).
    FUZZ_CHECK(same.ResumePlaylist == read.ResumePlaylist, QString());
    // If resume was read, start may be either; otherwise start must come back just as it was read.
    FUZZ_CHECK(same.StartPlaylist == (read.StartPlaylist && !read.ResumePlaylist) || read.ResumePlaylist, QString());
    // The two low bits give the two flags. Input byte 13 lands here because 13 % 6 is 1, and 13 /
    // 6 is 2, so the first flag is off and the second on.
    const TAutoexecFlags want{bool(AFlags & 1), bool(AFlags & 2)};
    SaveAutoexec(file, want);
    const TAutoexecFlags got = LoadAutoexecFlags(file);
    FUZZ_CHECK(got.ResumePlaylist == want.ResumePlaylist, QString::number(AFlags));
    // Start is compared only where resume is not wanted. A start word asked for must be there; one
    // not asked for may remain if the file had it at first.
    if (!want.ResumePlaylist)
        FUZZ_CHECK(got.StartPlaylist == want.StartPlaylist || (!want.StartPlaylist && read.StartPlaylist),
                   QString::number(AFlags));
    FUZZ_CHECK(OtherLines(file) == kept, OtherLines(file).join(u'|') + QStringLiteral(" / ") + kept.join(u'|'));
}

void Language(const QByteArray& AIn)
{
    const QString file = fuzz::Put(QStringLiteral("Lang/lang.ini"), AIn);
    LoadMessagesFrom(file);
    for (int i = 0; i < MessageCount; ++i)
        FUZZ_CHECK(!MsgStr(i).contains(u'\t'), MsgStr(i));
    // Nothing is compared for the translation strings: loading them from any input just has to
    // come back.
    const TQVMemIniFile ini(file);
    LoadTranslationStrings(ini);
}

void TrackLabels(const QByteArray& AIn)
{
    const TSVTrackTags tags = TSVTags::LoadSVTrackTags(fuzz::Put(QStringLiteral("tagslist.lst"), AIn));
    const QString again = fuzz::Scratch() + QStringLiteral("tagslist2.lst");
    TSVTags::SaveSVTrackTags(again, tags);
    // The first load may drop or change entries of a free-form file, so the input is not compared
    // with its copy. The list must be stable from the first written file on: once and twice have
    // to be equal.
    const TSVTrackTags once = TSVTags::LoadSVTrackTags(again);
    FUZZ_CHECK(once.size() <= tags.size(), QString::number(once.size()));
    TSVTags::SaveSVTrackTags(again, once);
    const TSVTrackTags twice = TSVTags::LoadSVTrackTags(again);
    auto text = [](const TSVTrackTags& ATags) {
        QStringList out;
        for (const TSVTrackTag& t : ATags)
            out << t.Name + u'=' + QString::number(t.Color);
        return out.join(u'|');
    };
    FUZZ_CHECK(twice == once, text(once) + QStringLiteral(" / ") + text(twice));
}

// Compares two saved files byte for byte rather than two objects, so every value that Save writes
// is covered without naming it here.
void Profile(const QByteArray& AIn)
{
    TProfile read;
    read.Read(fuzz::Put(QStringLiteral("carts.prf"), AIn));
    if (read.ReadFailed())
        return;
    const QString first = fuzz::Scratch() + QStringLiteral("carts2.prf");
    const QString second = fuzz::Scratch() + QStringLiteral("carts3.prf");
    // Save runs inside the check, so FUZZ_CHECK must evaluate its condition in every build; the
    // steps below need the file.
    FUZZ_CHECK(read.Save(first), QStringLiteral("not saved"));
    TProfile back;
    back.Read(first);
    FUZZ_CHECK(!back.ReadFailed(), QStringLiteral("a written profile does not read"));
    FUZZ_CHECK(back.Save(second), QStringLiteral("not saved"));
    FUZZ_CHECK(Get(first) == Get(second), QString::fromUtf8(Get(first).left(3000)));
}

void Style(const QByteArray& AIn)
{
    // The buttons are made once and used again for later inputs. They are widgets, so the
    // application object made at the entry point has to exist first.
    static const QList<TQVButton*> buttons = [] {
        QList<TQVButton*> out;
        for (int i = 0; i < 9; ++i)
            out << new TQVButton;
        return out;
    }();
    // The folder name has to match the name given to Init below.
    fuzz::Put(QStringLiteral("Style/Fuzz/style.ini"), AIn);
    // Two densities, so that the style's numbers are also laid out at double scale. No result is
    // compared; the layout calls only have to run through.
    for (const int ppi : {96, 192}) {
        TButtonStyleLoader styles(ppi);
        styles.Init(QStringLiteral("Fuzz"));
        const QStringList names = TransportPictureNames();
        styles.AlignLeft(10, 20, names, buttons);
        styles.AlignCenter(QRect(0, 0, 800, 40), buttons, false, false, names);
        styles.AlignCenter(QRect(0, 0, 800, 40), buttons, true, true, names);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
    static const bool ready = [] {
        // Buttons are widgets: a widget application before the common one.
        static int argc = 1;
        // QApplication keeps referring to argc and argv, so they are static and outlive this
        // lambda.
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        // Must come before the application is made, as its constructor picks the platform plugin;
        // offscreen needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
        SetDataFolder(fuzz::Scratch());
        SetProgramFolder(fuzz::Scratch());
        return true;
    }();
    (void)ready;
    if (ASize < 1)
        return 0;
    const QByteArray in = fuzz::Bytes(AData + 1, ASize - 1);
    // The remainder picks the kind of file, so byte 9 gives 3, the track labels. A new case
    // changes the divisor, and with it the meaning of stored inputs and the flags passed to
    // Autoexec.
    switch (AData[0] % 6) {
    case 0:
        JingleList(in);
        break;
    case 1:
        Autoexec(AData[0] / 6, in);
        break;
    case 2:
        Language(in);
        break;
    case 3:
        TrackLabels(in);
        break;
    case 4:
        Profile(in);
        break;
    default:
        Style(in);
        break;
    }
    return 0;
}
