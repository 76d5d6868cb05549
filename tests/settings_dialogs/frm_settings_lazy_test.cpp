// Pages made on first show: an OK writes what it would write with every page made and
// loaded, also for stored values that loading normalises or validation refuses.
#include "settings_fixture.h"

#include "foundation/com_collections.h"
#include "foundation/com_stream.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <functional>

namespace {

// The first line where two serialised settings differ, empty when they are the same.
std::string FirstDifference(const QByteArray& A, const QByteArray& B)
{
    const QList<QByteArray> a = A.split('\n'), b = B.split('\n');
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i)
        if (a.value(i) != b.value(i))
            return (a.value(i).trimmed() + " / " + b.value(i).trimmed()).toStdString();
    return {};
}

class LazyPages : public SettingsFixture
{
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        while (SystemIni()->OutputDevice->Count() < 7)
            SystemIni()->OutputDevice->Add();
    }
    QByteArray Texts() const
    {
        return ComponentToText(SystemIni()) + ComponentToText(PlayerIni()) + ComponentToText(Profile.get());
    }
    // Opens on General, makes every page (as if all were seen) or none, and presses OK.
    struct TOutcome
    {
        bool Ok;
        int Node;
        QByteArray Texts;
    };
    TOutcome RunOk(bool AMakeAll)
    {
        Open(0);
        if (AMakeAll)
            Dialog->MakeAllPages();
        const bool ok = Dialog->Button1Click();
        return {ok, Dialog->SelectedNode(), Texts()};
    }
};

} // namespace

TEST_F(LazyPages, ShowMakesOnlyGeneralAndTheShownNode)
{
    Open(7); // View - Style
    EXPECT_TRUE(Dialog->PageMade(0));
    EXPECT_TRUE(Dialog->PageMade(5, 1));
    for (auto [page, sub] : {std::pair{1, -1}, {2, 0}, {2, 2}, {4, -1}, {5, 0}, {11, -1}, {14, -1}})
        EXPECT_FALSE(Dialog->PageMade(page, sub)) << page << "/" << sub;
    // Going to a node makes and loads its page; loading raises no restart flag.
    Dialog->SelectNode(1);
    EXPECT_TRUE(Dialog->PageMade(1));
    Dialog->SelectNode(4); // Playback - Fading
    EXPECT_TRUE(Dialog->PageMade(2, 2));
    EXPECT_FALSE(Dialog->NeedRestart || Dialog->NeedReinitDtmf);
}

// Each row stores a value the pages normalise on loading (or refuse); OK with the pages
// unseen gives exactly what OK with every page seen gives, and that differs from what
// was stored (the row is a real normalisation).
TEST_F(LazyPages, UnseenPagesWriteWhatSeenPagesWrite)
{
    struct TRow
    {
        const char* What;
        std::function<void()> Set;
    };
    const std::vector<TRow> rows{
        {"unknown time zone", [this] { PlayerIni()->TimeZoneS = "+99:00"; }},
        {"silence action 0", [this] { Profile->QAction = 0; }},
        {"silence threshold 0", [this] { Profile->QThreshold = 0; }},
        {"volume without its control", [this] {
             Profile->ctrVolume = false;
             Profile->Volume = 500;
         }},
        {"jingles on a mixer entry", [this] { SystemIni()->OutputDevice->GetItem(3)->DevType = TOutputDevice::odMixer; }},
        {"trim threshold above the clamp", [this] { PlayerIni()->ThresholdEnd = 5000; }},
        {"DTMF threshold 0", [this] { PlayerIni()->DTMFThreshold = 0; }},
        {"file type without identifier", [this] { Profile->GetFileTypes()->GetItem(3)->Id = " "; }},
    };
    // Fresh settings objects holding values every page keeps as they are, so that each
    // row's difference is its own.
    const auto fresh = [this] {
        Dialog.reset();
        SetMainProfile(nullptr);
        SetSystemIni(new TSystemIni);
        SetPlayerIni(new TPlayerIni);
        Profile = std::make_unique<TProfileStd>();
        SetMainProfile(Profile.get());
        while (SystemIni()->OutputDevice->Count() < 7)
            SystemIni()->OutputDevice->Add();
        Profile->QAction = 1;
        Profile->QThreshold = 0.01;
        Profile->ctrVolume = true;
        PlayerIni()->TimeZoneS = "0";
        PlayerIni()->UID = 1; // random in a new object
        PlayerIni()->Threshold = PlayerIni()->ThresholdEnd = PlayerIni()->DTMFThreshold = 0.01;
        for (int role : {3, 4})
            SystemIni()->OutputDevice->GetItem(role)->DevType = TOutputDevice::odNotUsed;
        if (Profile->GetFileTypes()->Count() < 4)
            AddDefaultFileTypeRows(Profile->GetFileTypes());
    };
    fresh();
    const TOutcome plainUnseen = RunOk(false);
    fresh();
    const TOutcome plainSeen = RunOk(true);
    ASSERT_TRUE(plainUnseen.Ok);
    EXPECT_EQ(FirstDifference(plainUnseen.Texts, plainSeen.Texts), "") << "with nothing to normalise";
    for (const TRow& r : rows) {
        fresh();
        r.Set();
        const QByteArray stored = Texts();
        const TOutcome seen = RunOk(true);
        fresh();
        r.Set();
        const TOutcome unseen = RunOk(false);
        EXPECT_EQ(unseen.Ok, seen.Ok) << r.What;
        EXPECT_EQ(unseen.Node, seen.Node) << r.What;
        EXPECT_EQ(FirstDifference(unseen.Texts, seen.Texts), "") << r.What;
        EXPECT_TRUE(!seen.Ok || seen.Texts != stored) << r.What << ": no normalisation";
    }
}
