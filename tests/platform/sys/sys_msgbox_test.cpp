// Message boxes without a user: default answers and the log line.
#include "platform/sys/sys_msgbox.h"

#include <gtest/gtest.h>
#include <vector>

// Checks which answer a box gives when nobody can click, and what is recorded of it. The flags
// pick the default button; ShowMessageBox returns that button's answer and passes text, caption
// and answer to the log hook. Hook and mode are shared by the whole program, so a test that
// changes one sets it back before it ends.
TEST(MessageBox, TestsRunNonInteractive)
{
    EXPECT_TRUE(MessageBoxNonInteractive());
}

TEST(MessageBox, TheDefaultAnswerIsTheStylesDefaultButton)
{
    // The default-button flag counts along the style's buttons: the second of abort, retry, ignore
    // gives IDRETRY. MB_HELP adds a button at the end, so yes/no then has a third.
    const struct
    {
        uint32_t Flags;
        int Answer;
    } cases[] = {
        {MB_OK, IDOK},
        {MB_OK | MB_ICONERROR, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNO | MB_DEFBUTTON3, IDYES}, // no third button: the first
        {MB_YESNO | MB_DEFBUTTON3 | MB_HELP, IDHELP},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
        {MB_RETRYCANCEL, IDRETRY},
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
        {MB_OK | MB_DEFBUTTON4, IDOK},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageBoxDefaultAnswer(c.Flags), c.Answer) << std::hex << c.Flags;
}

TEST(MessageBox, ANonInteractiveBoxIsLoggedWithItsAnswer)
{
    struct TLogged
    {
        QString Text, Caption;
        int Answer;
    };
    std::vector<TLogged> logged;
    SetMessageBoxLogHook([&](const QString& t, const QString& c, int a) { logged.push_back({t, c, a}); });
    EXPECT_EQ(ShowMessageBox("Delete the file?", "Confirm", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(ShowMessageBox("Saved.", "Info", MB_OK | MB_ICONINFORMATION), IDOK);
    // The hook refers to the local vector, so it is removed while that still exists, and before
    // the ASSERT below, which could leave the test early.
    SetMessageBoxLogHook(nullptr);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].Text, "Delete the file?");
    EXPECT_EQ(logged[0].Caption, "Confirm");
    EXPECT_EQ(logged[0].Answer, IDNO);
    EXPECT_EQ(MessageBoxLogLine("Delete the file?", "Confirm", IDNO), "Delete the file? / Confirm / No");
    EXPECT_EQ(MessageBoxLogLine("x", "y", IDTRYAGAIN), "x / y / Try Again");
    // An answer that has no name is written as its number.
    EXPECT_EQ(MessageBoxAnswerName(-1), "-1");
    // The default hook writes to the Qt log and still answers.
    EXPECT_EQ(ShowMessageBox("To the log", "Default hook", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
}

TEST(MessageBox, NonInteractiveModeCanBeSwitched)
{
    // The switch wins over the environment (which asks for non-interactive here).
    SetMessageBoxNonInteractive(false);
    EXPECT_FALSE(MessageBoxNonInteractive());
    SetMessageBoxNonInteractive(true);
    EXPECT_TRUE(MessageBoxNonInteractive());
}
