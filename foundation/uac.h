#pragma once

// Users and permissions. The list lives in the system setting "Settings" as the
// scrambled object text of TUACUsersClass; passwords are kept as salted hashes (a
// list written with passwords in clear is still read, and hashed at the next save).
// One user at a time is the current one. Main thread only.

#include "foundation/com_classes.h"

#include <QString>

#include <cstdint>

// Permissions by bit number.
enum TUACPerm : int {
    ucAdmin,
    ucClose,
    ucSettings,
    ucScheduler,
    ucRunNow,
    ucProfile,
    ucPlayback,
    ucDSP,
    ucMoveUI,
    ucAddDelTabs,
    ucPlaylistLayout,
    ucEditPlaylist,
    ucPlGen,
    ucAds,
    ucLibrary,
    ucLogo,
    ucCartWall,
};
constexpr int UACPermCount = 17;

// The caption of a permission in the user dialog.
QString UACPermCaption(TUACPerm perm);

class TUACUser : public TCollectionItem
{
    Q_OBJECT
public:
    // The stored set: bit n for permission n, named as the permissions.
    enum TUACPermBit {
        ucAdmin = 0x1,
        ucClose = 0x2,
        ucSettings = 0x4,
        ucScheduler = 0x8,
        ucRunNow = 0x10,
        ucProfile = 0x20,
        ucPlayback = 0x40,
        ucDSP = 0x80,
        ucMoveUI = 0x100,
        ucAddDelTabs = 0x200,
        ucPlaylistLayout = 0x400,
        ucEditPlaylist = 0x800,
        ucPlGen = 0x1000,
        ucAds = 0x2000,
        ucLibrary = 0x4000,
        ucLogo = 0x8000,
        ucCartWall = 0x10000,
    };
    Q_DECLARE_FLAGS(TUACPerms, TUACPermBit)
    Q_FLAG(TUACPerms)

private:
    Q_PROPERTY(QString Username MEMBER Username)
    Q_PROPERTY(QString Password READ StoredPassword WRITE SetStoredPassword)
    Q_PROPERTY(bool DefaultUser MEMBER DefaultUser)
    Q_PROPERTY(TUACUser::TUACPerms Permissions MEMBER Permissions)
    SV_PROPERTY_DEFAULTS
public:
    Q_INVOKABLE explicit TUACUser(TCollection* collection = nullptr);

    // Every permission except administration.
    static TUACPerms DefaultPermissions();

    bool Has(::TUACPerm perm) const { return Permissions.testFlag(TUACPermBit(1u << perm)); }
    void SetPerm(::TUACPerm perm, bool on) { Permissions.setFlag(TUACPermBit(1u << perm), on); }

    // The stored form: a hash, or empty for an empty password. Setting a text that is
    // no hash (the form of old lists) hashes it at once, so no password stays in
    // memory in clear.
    QString StoredPassword() const { return FPasswordHash; }
    bool HasPassword() const { return !FPasswordHash.isEmpty(); }
    void SetStoredPassword(const QString& value);
    void SetPassword(const QString& password);
    bool CheckPassword(const QString& password) const;

    QString Username;
    bool DefaultUser = false;
    TUACPerms Permissions;

private:
    QString FPasswordHash;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TUACUser::TUACPerms)

using TUACPerms = TUACUser::TUACPerms;
using TUACUsers = TCollectionOf<TUACUser>;

// The component that holds the list in the settings.
class TUACUsersClass : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(TUACUsers* Users READ GetUsers)
public:
    explicit TUACUsersClass(QObject* parent = nullptr);
    TUACUsers* GetUsers() const { return FUsers; }

private:
    TUACUsers* const FUsers;
};

class UAC
{
public:
    static TUACUsers* Users();
    static TUACUser* CurrentUser(); // null when nobody is logged in

    // Reads the list from the settings; an empty or damaged list gets the user
    // "Admin" (administration only, empty password). With more than one user the
    // companion programs are locked until a log-in.
    static void ReadUsers();
    // Stores the list into the settings; the caller saves system.ini.
    static void WriteUsers();
    // The first user named L (any case) whose password is exactly P becomes the
    // current user; the main window is told to apply the user's rights.
    static bool Login(const QString& L, const QString& P);
    // The automatic log-in at start: the first user marked as default user, if any
    // (its password cannot be read back from a hash, so none is asked).
    static bool LoginDefaultUser();
    // Whether the current user may do what perm guards: administrators may do
    // everything; with nobody logged in everything is allowed. msgBox shows the
    // refusal.
    static bool HasPerm(TUACPerm perm, bool msgBox);
};

// Module start and end: the empty list; at the end the marker file is deleted
// (fewer than two users) or all three markers are written, then the list freed.
void InitUserModule();
void FinalizeUserModule();

void LoadUsersFromSettings();
void SaveUsersToSettings();
// The marker file for the companion programs: "pd1" playlist generator, "pd2"
// advertisement scheduler, "pd3" music library, each when refused (or all).
void WritePermissionMarkers(bool all);
bool CheckDSPPermissionCallback();

// XOR of every UTF-16 unit with the program's constant: scrambles and unscrambles.
QString ScrambleUsersText(const QString& text);

// The settings text the list is read from and written to: the system setting
// "Settings" (a text of the module's own while there are no system settings).
QString UsersSettingsText();
void SetUsersSettingsText(const QString& text);
