#pragma once

// The main window's User and Language menus and its small view, tool and help commands
// (plmain_users.cpp, plmain_language.cpp, plmain_viewcmds.cpp): the lock and log-in, the
// user's rights applied to the window, the switch of language and the window's
// translation, track information, the centre level panel, tool bar, playlist centering,
// tag cache and the log view's copy and columns. Its widgets and actions are children of
// the window. Main thread only.

#include <QHash>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QAction;
class QLabel;
class QMenu;
class QWidget;
class TForm1;
class TUACLogin;

class TMainViewMenus
{
public:
    explicit TMainViewMenus(TForm1& AForm);

    // Builds their menus, the tool bar and its buttons; once, from the skeleton.
    void BuildUserLanguageCompanionMenus();
    // The logged-in user's rights applied to the window (WM_SV_APPLYUSERRIGHTS).
    void UpdateVisibleControlsUAC();
    // User > "Lock" (and WM_SV_LOCK), "Switch user...", "Manage users...".
    void ClickLock();
    void SwitchUserClick();
    void ManageUsersClick();
    bool LockOpen() const { return FLockOpen; }
    // Tests drive the log-in dialog through its members: called once it runs modally.
    // Without it a non-interactive run skips the dialog (nobody could log in).
    std::function<void(TUACLogin* ADialog)> OnLoginDialog;
    // Tests: a window about to open by name ("UACManage", "PlaybackQueue", "Repeat",
    // "SweeperRepeat", "Crossfades"); true when the test took it and it stays closed.
    std::function<bool(const QString& AName)> OnOpenWindow;
    QLabel* User1 = nullptr; // hidden: holds the translated word for "User"
    QMenu* User2 = nullptr;  // the User menu, right-justified
    QAction* mnLock = nullptr;
    QAction* mnSwitchUser = nullptr;
    QAction* mnManageUsers = nullptr;

    // View > "Language": the language folders' items, and the switch to one.
    void BuildLanguageMenu();
    void LanguageClick(QAction* AItem);
    void TranslateMainWindow();
    QMenu* Language1 = nullptr;
    // A derived caption: ATarget takes ASource's text at every translation.
    void AddDerivedCaption(QAction* ATarget, QAction* ASource);
    // The log view's column captions (translated from "Log.Columns").
    QString ReportColumnCaption(int AColumn) const { return FReportColumns.value(AColumn); }

    // View, tool and help commands.
    void ToggleTrackInformation();
    void ClickCenterPanel(bool AShow);
    void ToggleToolBar(bool AShow);
    void TogglePlaylistCentering(bool AOn);
    void ClearTagCache();
    void CopyReportEntry();
    // The log view's column chooser (the chooser's owner binds it; greyed until then).
    std::function<void()> OnShowReportColumns;
    QAction* mnTrackInfo = nullptr;
    QAction* mnCenterPanel = nullptr;
    QAction* mnToolBar = nullptr;
    QAction* mnCenterList = nullptr;
    QWidget* pnlCenterLevel = nullptr;

private:
    bool OpenWindow(const QString& AName);
    bool ShowLoginDialog(bool AAllowClose);
    void BuildViewCommands();
    void ApplyDerivedMenuCaptions(const QHash<QAction*, QString>& ADesign);

    TForm1& F;
    bool FLockOpen = false;
    QList<QPair<QPointer<QAction>, QPointer<QAction>>> FDerivedCaptions;
    QStringList FReportColumns{QStringLiteral("Time"), QStringLiteral("Date"), QStringLiteral("Event"),
                               QStringLiteral("File")};
};
