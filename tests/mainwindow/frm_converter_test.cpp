// File conversion: the preset file, the converter dialog, the conversion helper with the
// Debian encoders, and the progress window that runs it file by file.

#include "mainwindow/frm_converter.h"

#include "foundation/ansi_codepage.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "mainwindow/fr_playlist.h"
#include "mainwindow/frm_encprogress.h"
#include "mainwindow/plmain_segue.h"
#include "platform/ipc/ipc.h"
#include "platform/sound/sound.h"
#include "platform/sys/sys_msgbox.h"
#include "playout/audio_playback_controller.h"
#include "playout/frm_itemeditors.h"
#include "support/test_item.h"
#include "support/test_print.h"
#include "support/test_util.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <ostream>

namespace {

using TestUtil::PumpUntil;

// Builds one 366-byte record by hand, so that EncodePreset is checked against the layout and not
// against itself. Each field is a length byte followed by its text: the name at 0 and 1, the
// command at 101 and 102, the extension at 357 and 358. For "mp3", byte 357 is 3 and bytes 358 to
// 360 hold the letters. Nothing is cut here: a name over 100 bytes, a command over 255 or an
// extension over 8 would run past its field.
QByteArray Raw(const QString& AName, const QString& ACommand, const QString& AExt)
{
    QByteArray r(366, '\0');
    const QByteArray n = AName.toLatin1(), c = ACommand.toLatin1(), e = AExt.toLatin1();
    r[0] = char(n.size());
    r.replace(1, n.size(), n);
    r[101] = char(c.size());
    r.replace(102, c.size(), c);
    r[357] = char(e.size());
    r.replace(358, e.size(), e);
    return r;
}

// Has ffmpeg write a 440 Hz tone. The path comes back even when ffmpeg fails; the failure is
// recorded and the calling test goes on. The long files use 8000 Hz mono, which makes 600 s about
// 9.6 MB at 16 bits.
QString MakeSineFile(const QString& APath, int ASeconds, int ARate = 44100, int AChannels = 2)
{
    QString error;
    EXPECT_TRUE(TestUtil::Ffmpeg(
        {"-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2").arg(ARate).arg(ASeconds),
         "-ac", QString::number(AChannels), APath},
        &error))
        << error.toStdString();
    return APath;
}

// The codec and the length in seconds, as ffprobe reads them.
std::pair<QString, double> Probe(const QString& AFile)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_name:format=duration",
                        "-of", "default=noprint_wrappers=1", AFile});
    p.waitForFinished(30000);
    QString codec;
    // If ffprobe fails or prints no such line, the codec stays empty and the length stays -1, so a
    // missing output file fails the callers' comparisons.
    double duration = -1;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        if (line.startsWith("codec_name="))
            codec = line.mid(11);
        if (line.startsWith("duration="))
            duration = line.mid(9).toDouble();
    }
    return {codec, duration};
}

QString Helper()
{
    return qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/selvantro_helper";
}

// A window that records the helper's reports and answers wParam 1 with Stop.
struct TReportWindow
{
    TReportWindow()
        : Wnd([this](UINT AMsg, WPARAM w, LPARAM l, bool&) -> LRESULT {
              if (AMsg != WM_SV_STARTENCODING)
                  return 0;
              // Kept as "wParam:lParam" in order of arrival. A 10 s file first reports 0 with a
              // length of 100 tenths, stored as "0:100".
              Reports << QStringLiteral("%1:%2").arg(w).arg(l);
              // The return value is the answer the helper gets: 0 lets it carry on, 1 tells it to
              // stop. Only position reports, those with wParam 1, are answered with Stop.
              return w == 1 ? Stop : 0;
          })
    {
    }
    TIpcWindow Wnd;
    QStringList Reports;
    LRESULT Stop = 0;
};

// Gives each test its own data folder with Presets and out inside it, a profile of its own, and
// the text of each message box in Boxes. Data ends in a slash, so file names are appended to it
// directly.
class Conversion : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        Data = Tmp.path() + "/";
        QDir().mkpath(Data + "Presets");
        QDir().mkpath(Data + "out");
        SetDataFolder(Data);
        SetProgramFolder(qEnvironmentVariable("SELVANTRO_BIN_DIR"));
        SetMainProfile(&Profile);
        SetMessageBoxLogHook([this](const QString& AText, const QString&, int) { Boxes << AText; });
    }
    void TearDown() override
    {
        // Reset for the sake of tests that install a runner, whose lambda refers to locals of that
        // test. The profile and the box hook likewise point into this fixture and must not outlive
        // it.
        SetEditorDialogRunner({});
        SetMessageBoxLogHook({});
        SetMainProfile(nullptr);
    }
    QString PrsFile() const { return Data + "Presets/Encoder.prs"; }
    // Reads the presets from the source tree, not from the test's data folder. Tests pick them by
    // position, 0 for MP3 and 1 for Ogg, so reordering the shipped file breaks them.
    QList<TEncoderPreset> Shipped()
    {
        QList<TEncoderPreset> p;
        EXPECT_TRUE(ReadPresetFile(qEnvironmentVariable("SELVANTRO_SOURCE_DIR") + "/resources/Presets/Encoder.prs", p));
        return p;
    }
    // Runs the helper on one file; its exit code, with the reports in AWnd.
    int RunHelper(TReportWindow& AWnd, const QString& AFile, const QString& AExt, const QString& ACommand,
                  QString* AError = nullptr)
    {
        QProcess p;
        // The arguments are the window to report to, the source, the output folder, the extension
        // and the command.
        p.start(Helper(),
                {QString::number(AWnd.Wnd.GlobalHandle()), AFile, Data + "out", AExt, "plugins\\" + ACommand});
        // The wait has to pump events: the helper's reports go to a window of this process, and a
        // blocking wait would leave them unanswered.
        EXPECT_TRUE(PumpUntil([&] { return p.state() == QProcess::NotRunning; }, 120000));
        if (AError)
            *AError = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        // A crash becomes -1, so that it cannot be taken for a normal exit with code 0.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    // Hidden files are listed too, so a leftover partial file shows up even if its name begins
    // with a dot.
    QStringList OutFiles() const { return QDir(Data + "out").entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir Tmp;
    QString Data;
    TProfileStd Profile;
    QStringList Boxes;
};

} // namespace

// --- The preset file -------------------------------------------------------------------------

TEST_F(Conversion, RecordsAreFixedAndZeroPadded)
{
    const QString longName(120, 'n');
    const QByteArray r = EncodePreset({longName, "lame.exe -r - ::s", "mp3"});
    EXPECT_EQ(r, Raw(QString(100, 'n'), "lame.exe -r - ::s", "mp3")) << "cut to 100, every unused byte 0";
    // DecodePreset gets a bare pointer and no size, so the buffer behind it must hold a whole
    // record.
    const TEncoderPreset back = DecodePreset(r.constData());
    EXPECT_EQ(back.Name, QString(100, 'n'));
    EXPECT_EQ(back.Ext, "mp3");
    // ANSI text: an e with an accent is one byte.
    EXPECT_EQ(EncodePreset({QString::fromUtf8("Caf\u00e9"), "", ""}).mid(0, 5), QByteArray("\x04"
                                                                                           "Caf\xe9",
                                                                                           5));
    // The shipped file: four presets of whole records.
    const QList<TEncoderPreset> shipped = Shipped();
    ASSERT_EQ(shipped.size(), 4);
    for (const TEncoderPreset& p : shipped)
        EXPECT_TRUE(p.Command.contains("::s")) << p.Name.toStdString();
}

TEST_F(Conversion, EveryRecordIsKeptAndAShortFileIsNeverWrittenBack)
{
    QByteArray many;
    // Records P0 to P101, which makes the last index 101 and the added one the 103rd record.
    for (int i = 0; i < 102; ++i)
        many += Raw(QStringLiteral("P%1").arg(i), "cmd", "x");
    TestUtil::WriteFile(PrsFile(), many);
    {
        TConverterFrm frm;
        frm.FormShow();
        EXPECT_EQ(frm.Presets().size(), 102);
        EXPECT_EQ(frm.cbcodec->count(), 102);
        frm.btAddClick(); // beyond 101: appended
        frm.btOKClick();
    }
    QList<TEncoderPreset> back;
    ASSERT_TRUE(ReadPresetFile(PrsFile(), back));
    ASSERT_EQ(back.size(), 103);
    // The old records must come through loading and saving byte for byte, with the new one only
    // appended.
    EXPECT_EQ(TestUtil::ReadFile(PrsFile()).left(many.size()), many);

    // 832 bytes: two whole records of 366 and a tail of 100 that is no complete record.
    const QByteArray shortFile = many.left(366 * 2 + 100);
    TestUtil::WriteFile(PrsFile(), shortFile);
    TConverterFrm frm;
    frm.FormShow();
    EXPECT_TRUE(frm.DoNotSavePresets());
    EXPECT_EQ(frm.Presets().size(), 2) << "what was read stays in the list";
    // An edit followed by OK is the case that could lose data: writing the list back would replace
    // the damaged file and drop its tail.
    frm.btAddClick();
    frm.btOKClick();
    EXPECT_EQ(TestUtil::ReadFile(PrsFile()), shortFile);
}

TEST_F(Conversion, TheButtonsEditTheListAndOkWritesTheProfile)
{
    // No preset file: an empty list; Save and Delete with nothing selected do nothing.
    TConverterFrm frm;
    frm.FormShow();
    EXPECT_EQ(frm.cbcodec->count(), 0);
    EXPECT_FALSE(frm.DoNotSavePresets());
    frm.btSaveClick();
    frm.btDeleteClick();
    EXPECT_TRUE(frm.Presets().isEmpty());
    frm.edName->setText("One");
    frm.edCommand->setText("oggenc2.exe - -o ::s");
    frm.edExt->setText("ogg");
    frm.btAddClick();
    frm.edName->setText("Two");
    // Only the name was changed, so the second preset takes over the command and extension still
    // in the edit fields.
    frm.btAddClick();
    // Selecting an entry loads it into the edit fields; the next check depends on that, as does
    // Save, which writes the fields back to the selected entry.
    frm.cbcodec->setCurrentIndex(0);
    EXPECT_EQ(frm.edName->text(), "One");
    frm.edExt->setText("oga");
    frm.btSaveClick();
    frm.cbcodec->setCurrentIndex(1);
    // Removes "Two", leaving "One" with the extension changed from "ogg" to "oga".
    frm.btDeleteClick();
    ASSERT_EQ(frm.Presets().size(), 1);
    EXPECT_EQ(frm.Presets()[0].Ext, "oga");
    frm.cbcodec->setCurrentIndex(0);
    // setCurrentIndex emits no change signal when the index is already the current one, so the
    // handler is called directly to be sure the fields are loaded.
    frm.cbcodecChange(); // as a pick from the list does
    frm.edto->setText(Data + "out");
    frm.btOKClick();
    EXPECT_EQ(frm.result(), QDialog::Accepted);
    EXPECT_EQ(Profile.enc_prsindex, 0);
    EXPECT_EQ(Profile.enc_prsname, "One");
    EXPECT_EQ(Profile.enc_outdir, Data + "out");
    EXPECT_EQ(Profile.enc_ext, "oga");
    EXPECT_EQ(Profile.enc_command, "oggenc2.exe - -o ::s");
    // The file is exactly one record long: the deleted preset leaves nothing behind it.
    EXPECT_EQ(TestUtil::ReadFile(PrsFile()), Raw("One", "oggenc2.exe - -o ::s", "oga"));

    // The next showing selects the stored preset.
    Profile.enc_prsindex = 0;
    TConverterFrm again;
    again.FormShow();
    EXPECT_EQ(again.edCommand->text(), "oggenc2.exe - -o ::s");
    EXPECT_EQ(again.edto->text(), Data + "out");
    again.resize(480, again.sizeHint().height());
    const QString dir = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/../screens/";
    QDir().mkpath(dir);
    again.show();
    QApplication::processEvents();
    EXPECT_TRUE(again.grab().save(dir + "converter.png"));
}

// --- The helper -------------------------------------------------------------------------------

// A 10 s tone through each shipped preset and one naming ffmpeg: the codec, and the length
// within 50 ms; the reports begin with the length in tenths and end with 2.
TEST_F(Conversion, TheHelperEncodesThroughEachPreset)
{
    const QString tone = MakeSineFile(Data + "tone.wav", 10);
    QList<TEncoderPreset> presets = Shipped();
    // Shows that a command outside the shipped file works as well. The input options tell ffmpeg
    // to expect raw 16-bit stereo samples on standard input.
    presets.append({"AAC (ffmpeg)", "ffmpeg.exe -v error -f s16le -ar %SRh -ac 2 -i - -c:a aac -b:a 128k ::s", "m4a"});
    // Matched to the presets by index: the four shipped ones in file order, then the ffmpeg one. A
    // change to the shipped file has to be made here too.
    const char* codecs[] = {"mp3", "vorbis", "flac", "opus", "aac"};
    for (int i = 0; i < presets.size(); ++i) {
        TReportWindow wnd;
        QString error;
        ASSERT_EQ(RunHelper(wnd, tone, presets[i].Ext, presets[i].Command, &error), 0)
            << presets[i].Name.toStdString() << ": " << error.toStdString();
        // The output takes the source's base name and the preset's extension, so tone.wav becomes
        // tone.mp3 in the out folder.
        const QString out = Data + "out/tone." + presets[i].Ext;
        const auto [codec, seconds] = Probe(out);
        EXPECT_EQ(codec, codecs[i]) << presets[i].Name.toStdString();
        EXPECT_NEAR(seconds, 10.0, 0.05) << presets[i].Name.toStdString();
        ASSERT_FALSE(wnd.Reports.isEmpty());
        EXPECT_EQ(wnd.Reports.first(), "0:100");
        EXPECT_EQ(wnd.Reports.last(), "2:0");
    }
    // One file for each preset; a temporary file left by a run would raise the count.
    EXPECT_EQ(OutFiles().size(), presets.size()) << OutFiles().join(' ').toStdString();
}

TEST_F(Conversion, TheHelperStopsFailsAndLeavesNothingBehind)
{
    const QString tone = MakeSineFile(Data + "tone.wav", 30, 8000, 1);
    const TEncoderPreset mp3 = Shipped()[0];
    {
        // Stopped at the first position report: no output, no partial file, still the end report.
        TReportWindow wnd;
        wnd.Stop = 1;
        // Being stopped on request is not an error, so the exit code is still 0.
        EXPECT_EQ(RunHelper(wnd, tone, mp3.Ext, mp3.Command), 0);
        // A second position report would mean that the helper went on after it was told to stop.
        EXPECT_EQ(wnd.Reports.filter(QRegularExpression("^1:")).size(), 1) << wnd.Reports.join(' ').toStdString();
        EXPECT_EQ(wnd.Reports.last(), "2:0");
        EXPECT_TRUE(OutFiles().isEmpty()) << OutFiles().join(' ').toStdString();
    }
    struct TCase
    {
        const char* Name;
        QString File, Ext, Command, Error;
    };
    const TCase cases[] = {
        {"an encoder that exits with 1", tone, "mp3", "false", "exit code 1"},
        {"a missing encoder", tone, "mp3", "no-such-encoder.exe - ::s", "cannot start the encoder"},
        {"a file that does not decode", Data + "Presets", "mp3", mp3.Command, "no such file"},
        {"its own source", tone, "wav", mp3.Command, "replace its own source"},
    };
    // This file serves as the source of the last case and is also what must survive all of them.
    TestUtil::WriteFile(Data + "out/tone.wav", "keep");
    for (const TCase& c : cases) {
        TReportWindow wnd;
        QString error;
        // For "wav" the source already lies in the output folder, so its base name plus the
        // extension gives back the source's own path. The helper must refuse before it writes
        // anything.
        const QString source = c.Ext == "wav" ? Data + "out/tone.wav" : c.File;
        EXPECT_NE(RunHelper(wnd, source, c.Ext, c.Command, &error), 0) << c.Name;
        EXPECT_EQ(error.count('\n'), 0) << c.Name << ": one line";
        EXPECT_TRUE(error.contains(c.Error)) << c.Name << ": " << error.toStdString();
        // value gives an empty string for index -1, so a run without reports fails this check
        // instead of reading outside the list. The end report is due after a failure too, since
        // the window waits for it.
        EXPECT_EQ(wnd.Reports.value(wnd.Reports.size() - 1), "2:0") << c.Name;
        EXPECT_EQ(OutFiles(), QStringList{"tone.wav"}) << c.Name;
    }
    EXPECT_EQ(TestUtil::ReadFile(Data + "out/tone.wav"), "keep");
}

// --- The progress window ----------------------------------------------------------------------

namespace {

// Fills the profile with what the converter dialog would have stored, so that a progress window
// can be started without the dialog. The Ogg preset is the one used.
class EncodingWindow : public Conversion
{
protected:
    void SetUp() override
    {
        Conversion::SetUp();
        const TEncoderPreset ogg = Shipped()[1];
        Profile.enc_command = ogg.Command;
        Profile.enc_ext = ogg.Ext;
        Profile.enc_outdir = Data + "out";
        Profile.enc_prsname = ogg.Name;
    }
    // Captions in the order they were shown.
    void Watch(TProgFrm* AFrm)
    {
        // Only titles set after this call are recorded. The connection goes away with the window,
        // which frees itself before the fixture ends.
        QObject::connect(AFrm, &QWidget::windowTitleChanged, [this](const QString& ATitle) { Captions << ATitle; });
    }
    QStringList Captions;
};

} // namespace

// "Convert file..." on three rows: the dialog, then the files one by one, 1 of 3 to 3 of 3,
// and the window frees itself after the third.
TEST_F(EncodingWindow, ThreeRowsAreConvertedInTurn)
{
    // The dialog reads its presets from the data folder, and the runner below selects the second
    // one, so the file has to be there first.
    TestUtil::WriteFile(
        PrsFile(), TestUtil::ReadFile(qEnvironmentVariable("SELVANTRO_SOURCE_DIR") + "/resources/Presets/Encoder.prs"));
    const uint32_t mixer = SndMixerCreate(44100, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
    auto p = std::make_unique<TPlayback>(mixer, nullptr, [] { return 46000.5; });
    TPlaylistFr fr;
    fr.Init(p.get());
    for (int i = 0; i < 3; ++i)
        fr.Playlist()->AddItem(BareItem(MakeSineFile(Data + QStringLiteral("t%1.wav").arg(i), 2, 22050, 1), 2000));
    for (int i = 0; i < 3; ++i)
        fr.SelectNode(i);
    BindPlaylistViewTools();
    // Takes the place of a modal dialog: it fills in the converter, presses OK and returns the
    // result. Any other dialog is rejected, so an unexpected one cannot block the test.
    SetEditorDialogRunner([&](QDialog* ADialog) {
        auto* c = dynamic_cast<TConverterFrm*>(ADialog);
        if (!c)
            return int(QDialog::Rejected);
        c->cbcodec->setCurrentIndex(1); // Ogg
        c->edto->setText(Data + "out");
        c->btOKClick();
        return c->result();
    });
    PlaylistViewTools().ConvertFile(&fr);
    // A QPointer turns null when the window deletes itself, and the wait below uses that as the
    // sign that all the files are done.
    QPointer<TProgFrm> w = EncodingProgressWindow();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->parent(), &fr);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    Watch(w);
    // The first caption was set before Watch connected, so it is added by hand; otherwise "1 of 3"
    // would be missing from the list.
    Captions << w->windowTitle();
    ASSERT_TRUE(PumpUntil([&] { return w.isNull(); }, 60000));
    // The close after the last file updates the caption of a window about to be freed.
    EXPECT_EQ(Captions.filter(QRegularExpression("\\.\\.\\.$")),
              QStringList({"Encoding file 1 of 3...", "Encoding file 2 of 3...", "Encoding file 3 of 3..."}));
    EXPECT_EQ(OutFiles(), QStringList({"t0.ogg", "t1.ogg", "t2.ogg"}));
    EXPECT_EQ(Probe(Data + "out/t1.ogg").first, "vorbis");
    // Taken down in order: the items first, then the playback, then the mixer that the playback
    // was created on.
    fr.Playlist()->ClearPlaylist();
    p.reset();
    SndChannelFree(mixer);
}

// A close during the second file: " [terminating]", the answer 1, no third file.
TEST_F(EncodingWindow, ClosingDuringTheSecondFileStopsIt)
{
    // The second file lasts 600 s so that it is still being encoded when the window is closed.
    const QStringList files = {MakeSineFile(Data + "a.wav", 1), MakeSineFile(Data + "b.wav", 600, 8000, 1),
                               MakeSineFile(Data + "c.wav", 1)};
    // Allocated with new and never deleted here, because the window frees itself when it is done.
    // The test sends it report 2, the one a helper ends with, and that is what starts the first
    // file.
    auto* frm = new TProgFrm(nullptr, files);
    QPointer<TProgFrm> w = frm;
    Watch(frm);
    frm->show();
    ::SendMessage(frm->Handle(), WM_SV_STARTENCODING, 2, 0);
    // Waits for progress within the second file, not just its number, so that its helper is known
    // to be running at the close. The pointer is tested first because the window might already be
    // gone.
    ASSERT_TRUE(PumpUntil([&] { return w && w->curfile == 2 && w->ProgressBar1->value() > 0; }, 60000));
    frm->close();
    // The close may only hide the window: it has to stay alive to give the running helper its stop
    // answer, and it is freed after that.
    EXPECT_TRUE(w);
    EXPECT_FALSE(w->isVisible()) << "hidden while the file ends";
    EXPECT_EQ(w->windowTitle(), "Encoding file 2 of 3... [terminating]");
    ASSERT_TRUE(PumpUntil([&] { return w.isNull(); }, 30000));
    // The first file was finished and is kept; the interrupted second one leaves no partial
    // output.
    EXPECT_EQ(OutFiles(), QStringList{"a.ogg"});
    EXPECT_FALSE(Captions.contains("Encoding file 3 of 3..."));
}

TEST_F(EncodingWindow, AMissingHelperIsReportedAndTheWindowCloses)
{
    auto* frm = new TProgFrm(nullptr, {MakeSineFile(Data + "a.wav", 1)});
    // Has to be set before the start message, which is what launches the helper.
    frm->HelperProgram = Data + "no-such-helper";
    QPointer<TProgFrm> w = frm;
    ::SendMessage(frm->Handle(), WM_SV_STARTENCODING, 2, 0);
    // With no helper there will be no end report, so the window must close itself on the failed
    // start, after a single box.
    ASSERT_TRUE(PumpUntil([&] { return w.isNull(); }));
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].startsWith("Unable to start the conversion helper (" + Data + "no-such-helper): "))
        << Boxes[0].toStdString();
}

// A helper killed mid-file is logged and the next file starts; a process the window did not
// start cannot drive it.
TEST_F(EncodingWindow, AKilledHelperPassesToTheNextFileAndStrangersAreIgnored)
{
    auto* frm = new TProgFrm(nullptr, {MakeSineFile(Data + "long.wav", 600, 8000, 1), MakeSineFile(Data + "b.wav", 1)});
    QPointer<TProgFrm> w = frm;
    ::SendMessage(frm->Handle(), WM_SV_STARTENCODING, 2, 0);
    ASSERT_TRUE(PumpUntil([&] { return w && w->ProgressBar1->value() > 0; }, 60000));
    // Held where it is, so that it cannot finish the long file before it is killed, however long
    // the stranger below takes on a busy machine.
    QProcess* helper = nullptr;
    // The window keeps its helpers as child objects; the one in the running state is the helper
    // for the current file.
    for (QProcess* p : w->findChildren<QProcess*>())
        if (p->state() == QProcess::Running)
            helper = p;
    ASSERT_NE(helper, nullptr);
    ::kill(pid_t(helper->processId()), SIGSTOP);

    // The real helper, started by the test, reports to the same window: ignored.
    TReportWindow dummy;
    QProcess stranger;
    // Given the window's own handle and a valid source, this helper sends the same messages as the
    // right one. If its closing report were accepted, the window would move on to the second file.
    stranger.start(Helper(), {QString::number(frm->GlobalHandle()), Data + "b.wav", Data + "other", "ogg",
                              "plugins\\" + Profile.enc_command});
    // Runs to its end, so all its reports have been sent before curfile is checked.
    ASSERT_TRUE(PumpUntil([&] { return stranger.state() == QProcess::NotRunning; }, 60000));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->curfile, 1);
    // A stopped process still counts as running for QProcess. SIGKILL also works on a stopped
    // process, so the helper dies without sending its end report, and the window has to notice the
    // exit itself.
    ASSERT_EQ(helper->state(), QProcess::Running);
    ::kill(pid_t(helper->processId()), SIGKILL);
    ASSERT_TRUE(PumpUntil([&] { return w.isNull(); }, 60000));
    const QStringList out = OutFiles();
    // The second file's output proves that the queue went on after the crash.
    EXPECT_TRUE(out.contains("b.ogg")) << out.join(' ').toStdString();
    EXPECT_FALSE(out.contains("long.ogg"));
}

TEST_F(EncodingWindow, Picture)
{
    // No start message is sent, so no helper runs and the two paths need not exist. The file
    // number, label and bar are set by hand for the screenshot, with the caption built by
    // UpdateCaption.
    TProgFrm frm(nullptr, {"/music/a.wav", "/music/b.wav"});
    frm.curfile = 1;
    frm.UpdateCaption();
    frm.Label1->setText("Ogg Vorbis quality 5 (oggenc)");
    frm.ProgressBar1->setRange(0, 100);
    frm.ProgressBar1->setValue(40);
    const QString dir = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/../screens/";
    QDir().mkpath(dir);
    frm.show();
    QApplication::processEvents();
    EXPECT_TRUE(frm.grab().save(dir + "encoding_progress.png"));
    frm.Interrupted = true;
}
