// The scheduler's command handlers against real endpoints: a socat pty pair standing
// for serial ports, real folders for getfile, real preset files, real programs.
#include "audio/sv_dsppresets.h"
#include "foundation/com_collections.h"
#include "foundation/com_dspitems.h"
#include "foundation/com_systemini.h"
#include "scheduler/sv_scheduler_cmds.h"
#include "scheduler/sv_scheduler_getfile.h"
#include "scheduler_test_support.h"
#include "support/test_util.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using TestUtil::PumpUntil;

namespace {

class SchedulerCmdsTest : public SchedulerTest
{
protected:
    // The loader and the weather tick installed by tests capture locals of the test body, which
    // are gone by now, so they are detached before anything else can call them. The base part
    // comes last because it frees the log and the settings.
    void TearDown() override
    {
        CloseComPorts();
        SetDeviceFolder(QString());
        SetNotepadLoader({});
        SetWeatherCommandTick({});
        ResetWeatherRateLimit();
        SchedulerTest::TearDown();
    }
    // Compares whole log entries, so AText must be the complete line and not a part of it.
    bool LogHas(const QString& AText) const { return Log().contains(AText); }
    // For messages that reach the log after the handler has returned; LogHas alone suits those
    // written before it returns.
    bool WaitLog(const QString& AText)
    {
        return PumpUntil([&] { return LogHas(AText); }, 10000);
    }
};

// Reads from a pty end until ABytes arrived or 10 s passed.
QByteArray ReadPty(const QString& APath, int ABytes)
{
    // O_NONBLOCK keeps the open and the reads from hanging on a silent line, and O_NOCTTY keeps
    // the pty from becoming the controlling terminal of the test process.
    const int fd = ::open(QFile::encodeName(APath).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return "<open failed>";
    QByteArray got;
    // At most 100 waits of 100 ms each. One read may bring more than ABytes, and the surplus is
    // returned too, so a comparison also notices extra bytes that came along.
    for (int i = 0; i < 100 && got.size() < ABytes; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buf[256];
            const ssize_t n = ::read(fd, buf, sizeof(buf));
            if (n > 0)
                got.append(buf, int(n));
        }
    }
    ::close(fd);
    return got;
}

TEST_F(SchedulerCmdsTest, SerialPortsAndSendOverAPtyPair)
{
    const QString dev = Data + "dev";
    ASSERT_TRUE(QDir().mkpath(dev));
    // com1 and com3 are two pty pairs; com2 does not exist.
    QProcess com1, com3;
    // A port name maps to the ttyS number one below its own: com1 is ttyS0, com3 is ttyS2, and
    // com10 further down is ttyS9.
    for (auto [proc, tty, peer] : {std::tuple{&com1, "ttyS0", "peer1"}, std::tuple{&com3, "ttyS2", "peer3"}}) {
        proc->start("socat", {QStringLiteral("pty,raw,echo=0,link=%1/%2").arg(dev, tty),
                              QStringLiteral("pty,raw,echo=0,link=%1/%2").arg(dev, peer)});
        ASSERT_TRUE(proc->waitForStarted());
    }
    // A started process has not necessarily made its links yet, so the test waits for all four
    // before a handler tries to open one.
    ASSERT_TRUE(TestUtil::WaitUntil([&] {
        return QFile::exists(dev + "/ttyS0") && QFile::exists(dev + "/peer1") && QFile::exists(dev + "/ttyS2") &&
               QFile::exists(dev + "/peer3");
    }));
    SetDeviceFolder(dev);

    // The data arrive as typed, with CR LF.
    ProcessSendCommand("send com3 Hello World");
    // 11 characters of text plus CR and LF make the 13 bytes waited for.
    EXPECT_EQ(ReadPty(dev + "/peer3", 13), "Hello World\r\n");

    // The port opens, but a pty has no RTS line to switch, so the failure is a write error with
    // errno 22 (EINVAL).
    ProcessComPortCommand("com1 rts", true);
    EXPECT_TRUE(LogHas("Cannot write to port \"com1\". Error: 22")) << Log().join('\n').toStdString();
    // Each name has its own port: com2 is not served by com1's handle, and com10 is a name of its own.
    ProcessComPortCommand("com2 dtr", false);
    // Errno 2 is ENOENT: no ttyS1 was made. Had the handle of com1 been used instead, the message
    // would be the write error above.
    EXPECT_TRUE(LogHas("Cannot open port \"com2\". Error: 2")) << Log().join('\n').toStdString();
    ProcessComPortCommand("com10 txd", true);
    EXPECT_TRUE(LogHas("Cannot open port \"com10\". Error: 2")) << Log().join('\n').toStdString();
    EXPECT_EQ(DevicePathForName("com10"), dev + "/ttyS9");
    com1.kill();
    com3.kill();
    com1.waitForFinished();
    com3.waitForFinished();
}

TEST_F(SchedulerCmdsTest, SendWritesOnlyTerminalsAndPrinters)
{
    const QString dev = Data + "dev";
    ASSERT_TRUE(QDir().mkpath(dev));
    // A regular file could be opened and written without any error, so the unchanged content is
    // what proves that the handler refused it.
    TestUtil::WriteFile(dev + "/plain", "keep");
    SetDeviceFolder(dev);
    ProcessSendCommand("send plain x");
    ASSERT_TRUE(WaitLog("send command error: not a terminal or printer device: plain"));
    EXPECT_EQ(TestUtil::ReadFile(dev + "/plain"), "keep");

    SetDeviceFolder("/dev");
    // A loop device is a device node but neither a terminal nor a printer. It does not exist on
    // every machine, hence the condition.
    if (QFileInfo::exists("/dev/loop0")) {
        ProcessSendCommand("send loop0 x");
        EXPECT_TRUE(WaitLog("send command error: not a terminal or printer device: loop0"));
    }
    // A slash as such is not the reason for refusal, since "usb/lp0" is accepted below.
    // "usb/../../x" starts with that same folder and still has to be turned down.
    for (const char* name : {"../etc/passwd", "usb/../../x", "a/b"}) {
        ProcessSendCommand(QStringLiteral("send %1 x").arg(name));
        EXPECT_TRUE(WaitLog(QStringLiteral("send command error: device name not allowed: ") + name)) << name;
    }
    ProcessSendCommand("send com3");
    EXPECT_TRUE(LogHas("send: Invalid command syntax"));
    EXPECT_EQ(DevicePathForName("usb/lp0"), "/dev/usb/lp0");
    EXPECT_EQ(DevicePathForName("lp1"), "/dev/lp1");
}

TEST_F(SchedulerCmdsTest, Getfile)
{
    const QString dir = Data + "pick";
    ASSERT_TRUE(QDir().mkpath(dir + "/sub"));
    // Made in this order, with the same modification time.
    for (const char* name : {"c.m3u8", "a.mp3", "b.mp3", "notes.txt"}) {
        TestUtil::WriteFile(dir + "/" + name, "x");
        // The pause gives each file a birth time of its own. The creation order c, a, b differs
        // from the alphabetical one, so the results show which of the two decided.
        QThread::msleep(15);
    }
    const QDateTime when = QDateTime::currentDateTime().addDays(-1);
    for (const char* name : {"c.m3u8", "a.mp3", "b.mp3"}) {
        QFile f(dir + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(when, QFileDevice::FileModificationTime);
    }
    // Not every file system records birth times, so the expectations below exist for both cases.
    const bool births = QFileInfo(dir + "/a.mp3").birthTime().isValid();
    const QString cmd = QStringLiteral("getfile \"%1\" ").arg(dir);
    EXPECT_EQ(ProcessGetfileCommand("getfile \"" + dir + "\""), ""); // no option: nothing
    if (births) {
        EXPECT_EQ(ProcessGetfileCommand(cmd + "/newest"), dir + "/b.mp3");
        EXPECT_EQ(ProcessGetfileCommand(cmd + "/oldest"), dir + "/c.m3u8");
    } else { // ties on the modification time keep the first in listing order
        EXPECT_EQ(ProcessGetfileCommand(cmd + "/newest"), dir + "/a.mp3");
        EXPECT_EQ(ProcessGetfileCommand(cmd + "/oldest"), dir + "/a.mp3");
    }
    QStringList seen;
    // With even draws, one given file is missed 40 times in a row with a chance of (2/3)^40, about
    // 1 in 11 million, so all three names can be expected.
    for (int i = 0; i < 40; ++i)
        seen << ProcessGetfileCommand(cmd + "/random");
    seen.removeDuplicates();
    seen.sort();
    EXPECT_EQ(seen, QStringList({dir + "/a.mp3", dir + "/b.mp3", dir + "/c.m3u8"}));

    // /delete: a placed playlist goes at the next getfile; an audio file that was never marked stays.
    const QString list = ProcessGetfileCommand(cmd + "/delete /oldest");
    const QString audio = births ? dir + "/c.m3u8" : dir + "/a.mp3";
    EXPECT_EQ(list, audio);
    // Stands for the placing of the file in a playlist. Marking deletes nothing yet; that happens
    // in the next getfile call that has /delete.
    MarkGetfileFileUsed(list);
    // The marked file goes before the choice is made, so the answer is the oldest of the rest:
    // a.mp3 with birth times, b.mp3 without. That one is never marked, so the third call leaves it
    // on disk.
    const QString next = ProcessGetfileCommand(cmd + "/delete /oldest");
    EXPECT_FALSE(QFile::exists(list));
    EXPECT_FALSE(GetfileList().contains(list));
    EXPECT_NE(next, list);
    ProcessGetfileCommand(cmd + "/delete /oldest");
    EXPECT_TRUE(QFile::exists(next));
    EXPECT_EQ(ProcessGetfileCommand("getfile \"" + Data + "none\" /newest"), "");
}

TEST_F(SchedulerCmdsTest, LoadTextFindsTheZoneTab)
{
    auto addTab = [](TPlaylistTabs* ATabs, const QString& ACaption, int AType) {
        TPlaylistTab* t = ATabs->Add();
        t->Caption = ACaption;
        t->TabType = AType;
    };
    // The tab of type 0 is there to be passed over: the last case names it exactly and still gets
    // the error for a missing tab.
    addTab(Profile.Zone2Tabs, "Playlist", 0);
    addTab(Profile.Zone2Tabs, "News", 7);
    addTab(Profile.Zone3Tabs, "Traffic", 7);
    addTab(Profile.Zone3Tabs, "News", 7);
    QStringList loads;
    SetNotepadLoader([&](int AZone, TPlaylistTab* ATab, const QString& AContent) {
        loads << QStringLiteral("%1 %2 %3").arg(AZone).arg(ATab->Caption, AContent);
    });
    struct TCase
    {
        const char* Cmd;
        const char* Error;
        // nullptr means that the loader must not be called at all.
        const char* Load;
    } cases[] = {
        {"load text Z2 News;Good morning", "", "2 News Good morning"},
        {"load text z3 news; Jam on the A1 ", "", "3 News Jam on the A1"},
        {"load text traffic;clear", "", "3 Traffic clear"},
        {"load text news;first", "", "2 News first"},
        {"load text News", "Invalid command syntax", nullptr},
        {"load text ", "Invalid command syntax", nullptr},
        {"load text Z4 News;x", "Specified notepad tab does not exist.", nullptr},
        {"load text Playlist;x", "Specified notepad tab does not exist.", nullptr},
    };
    // Captions match without regard to case and the content is trimmed. With no zone given, "news"
    // exists in zones 2 and 3 and zone 2 wins, while "traffic" is found in zone 3.
    for (const TCase& c : cases) {
        loads.clear();
        EXPECT_EQ(ProcessNotepadCommand(c.Cmd), c.Error) << c.Cmd;
        EXPECT_EQ(loads, c.Load ? QStringList{c.Load} : QStringList()) << c.Cmd;
    }
}

TEST_F(SchedulerCmdsTest, EnableGroupsByName)
{
    // The event without a group must stay off whatever names are listed.
    for (const char* g : {"News", "ADS", "Sport", ""}) {
        TSchedule* e = AddEvent("stop");
        e->GroupName = g;
        e->EnabledEvent = false;
    }
    // The list is split at commas, and neither the space after the comma nor the letter case
    // matters: "news" reaches News and "ads" reaches ADS.
    SetEventGroupsEnabled("news, ads", true);
    QList<bool> on;
    for (int i = 0; i < SchedulerEvents().Count(); ++i)
        on << SchedulerEvents()[i]->EnabledEvent;
    EXPECT_EQ(on, QList<bool>({true, true, false, false}));
}

TEST_F(SchedulerCmdsTest, EqPresetFindsTheFileIgnoringCase)
{
    // The plugin comes first, so the handler has to pick the equalizer by its type and not by its
    // place in the list.
    Player->DSPList->Clear();
    TDSPItemC* plugin = Player->DSPList->Add();
    plugin->T = dspPlugin;
    TDSPItemC* eq = Player->DSPList->Add();
    eq->T = dspIntegrated;
    eq->IntDSPKind = dspEqualizer;
    ASSERT_TRUE(QDir().mkpath(Data + "Presets/Equalizer"));
    // Gains run from -6 to 5 and no two are equal, so the first and last parameter show which band
    // went where.
    TEqPresetGains gains{};
    for (int i = 0; i < 12; ++i)
        gains[size_t(i)] = i - 6;
    WriteEqualizerPresetFile(Data + "Presets/Equalizer/Rock.eqp", gains);
    ProcessEqPresetCommand("eqpreset rock"); // the interpreter hands the lower-case text
    // The settings may be absent or hold no band count, which gives 10; 12 is the cap, as a preset
    // has 12 gains. With 10 bands the last gain is index 9, so 9 - 6 = 3, the "bands - 7" expected
    // below.
    const int bands = SystemIni() && SystemIni()->BandsNum > 0 ? std::min(SystemIni()->BandsNum, 12) : 10;
    ASSERT_EQ(eq->Params.size(), bands) << Log().join('\n').toStdString();
    EXPECT_EQ(eq->Params.first(), "-6");
    EXPECT_EQ(eq->Params.last(), QString::number(bands - 7));
    // The name is kept as the command gave it and not as the file Rock.eqp spells it.
    EXPECT_EQ(eq->PresetName, "rock");
    EXPECT_TRUE(plugin->Params.isEmpty());
    // "../Equalizer/rock" would lead back to the existing preset if paths were followed, so its
    // failure shows that only plain names are looked up. A failed lookup also leaves the earlier
    // preset name in place.
    for (const char* name : {"jazz", "../Equalizer/rock", "sub/rock"}) {
        ProcessEqPresetCommand(QStringLiteral("eqpreset ") + name);
        EXPECT_TRUE(LogHas(QStringLiteral("Equalizer preset \"%1\" not found.").arg(name))) << name;
    }
    EXPECT_EQ(eq->PresetName, "rock");
}

TEST_F(SchedulerCmdsTest, RunStartsAProgramOrLogsItsError)
{
    const QString mark = Data + "ran";
    ProcessRunCommand(QStringLiteral("run touch \"%1\"").arg(mark));
    EXPECT_TRUE(PumpUntil([&] { return QFile::exists(mark); }));
    ProcessRunCommand("run /nonexistent/prog --x");
    // Only the start and the end of the line are compared, as the words between them describe the
    // system's error and can differ.
    ASSERT_TRUE(PumpUntil([&] {
        for (const QString& l : Log())
            if (l.startsWith("run command error: ") && l.endsWith("(/nonexistent/prog --x)"))
                return true;
        return false;
    })) << Log().join('\n').toStdString();
}

TEST_F(SchedulerCmdsTest, WeatherRateLimitWithoutAKeyOfOnesOwn)
{
    // In milliseconds. If the last fetch were simply taken to be at 0, the first command would
    // seem to come one second after it and be skipped.
    int64_t tick = 1000; // minutes after boot: the start itself does not limit
    SetWeatherCommandTick([&] { return tick; });
    Player->WeatherDataSource = 0; // no key: each fetch fails at once
    const QString skipped = "Weather command skipped: rate limitation.";
    ProcessWeatherCommand("weather london,uk");
    tick += 600000; // 10 minutes later, the first fetch still running
    ProcessWeatherCommand("weather london,uk");
    // The count is compared, not mere presence, so that a second skip in a later step would show.
    EXPECT_EQ(Log().count(skipped), 1);
    tick += 1200000; // 30 minutes after the first
    ProcessWeatherCommand("weather london,uk");
    EXPECT_EQ(Log().count(skipped), 1);
    // Two failures, from the commands at 0 and 30 minutes; the one at 10 minutes never became a
    // fetch.
    ASSERT_TRUE(PumpUntil([&] { return Log().count("Weather update failed.") == 2; }));
    // A failed fetch does not hold the next one back.
    ProcessWeatherCommand("weather london,uk");
    EXPECT_EQ(Log().count(skipped), 1);
    ASSERT_TRUE(PumpUntil([&] { return Log().count("Weather update failed.") == 3; }));
    // A key of one's own is never limited.
    Player->WeatherDataSource = 1;
    ProcessWeatherCommand("weather london,uk");
    ProcessWeatherCommand("weather london,uk");
    EXPECT_EQ(Log().count(skipped), 1);
    // Three failures from before plus both commands just given back to back.
    ASSERT_TRUE(PumpUntil([&] { return Log().count("Weather update failed.") == 5; }));
}

} // namespace
