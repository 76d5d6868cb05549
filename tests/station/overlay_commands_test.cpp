// "stopoverlays" and DTMF exits reach the overlay manager through the interpreter's
// default target.

#include "station/st_core.h"
#include "playout/overlay_area_fixture.h"

using namespace SecondaryTest;

namespace {

using OverlayCommands = TOverlayArea;

TEST_F(OverlayCommands, StopOverlaysAndDtmfExitsCloseOverlays)
{
    TStationCore target;
    TExecCmdInterpreter interpreter(&target);
    const QString tone = MakeTone(Dir.path(), "j.wav", 440, 2);
    TOverlayPlaybackFr* f = M->NewPlaybackWnd(tone, "Jingle:", 100, 0, stJingle, -1);
    f->SetDtmfOut("7");
    M->NewPlaybackWnd(tone, "Jingle:", 100, 0, stJingle, -1);
    interpreter.ProcessDTMFExit("7");
    ASSERT_EQ(M->List().size(), 2u);
    EXPECT_TRUE(M->List()[0]->WMCloseSent);
    EXPECT_FALSE(M->List()[1]->WMCloseSent);
    EXPECT_EQ(interpreter.ExecCmd(ParseCommand("stopoverlays"), -1).Code, 35);
    EXPECT_TRUE(M->List().empty());
    EXPECT_EQ(Pages.PageCount(), 1);
    TestUtil::Pump(50); // the close posted to the freed frame is dropped
}

} // namespace
