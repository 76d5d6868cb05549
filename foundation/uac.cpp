#include "foundation/uac.h"

#include "foundation/ansi_codepage.h"
#include "foundation/com_stream.h"
#include "foundation/com_systemini.h"
#include "foundation/file_utils.h"
#include "foundation/password_hash.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_services.h"
#include "platform/wnd/wnd.h"

#include <QFile>
#include <QPointer>

#include <memory>

QString UACPermCaption(TUACPerm perm)
{
    static const char* const captions[UACPermCount] = {
        "Administrator (full access)",
        "Close program",
        "Change Settings",
        "Modify scheduled events",
        "Use the Run Now button",
        "Profile save/load",
        "Playback control",
        "Change DSP settings",
        "Modify UI layout",
        "Add, rename, delete tabs",
        "Modify playlist layout",
        "Edit playlist",
        "Playlist Generator",
        "Advertisement Scheduler",
        "Music Library",
        "Change Logo Image",
        "Edit cart wall",
    };
    return perm >= 0 && perm < UACPermCount ? QString::fromLatin1(captions[perm]) : QString();
}

// ---------------------------------------------------------------- TUACUser

const TPropDefaults& TUACUser::ClassDefaults()
{
    static const TPropDefaults d({}, &TCollectionItem::ClassDefaults());
    return d;
}

TUACUser::TUACUser(TCollection* collection) : TCollectionItem(collection), Permissions(DefaultPermissions()) {}

TUACPerms TUACUser::DefaultPermissions()
{
    TUACPerms perms;
    for (int p = ::ucClose; p < UACPermCount; ++p)
        perms.setFlag(TUACPermBit(1u << p));
    return perms;
}

void TUACUser::SetStoredPassword(const QString& value)
{
    if (IsPasswordHash(value))
        FPasswordHash = value;
    else
        SetPassword(value);
}

// An empty password is kept empty: there is no secret to hide, and the users the
// program creates itself ("Admin", "User2" ...) cost no hashing.
void TUACUser::SetPassword(const QString& password)
{
    FPasswordHash = password.isEmpty() ? QString() : HashPassword(password);
}

bool TUACUser::CheckPassword(const QString& password) const
{
    if (FPasswordHash.isEmpty())
        return password.isEmpty();
    return VerifyPassword(password, FPasswordHash);
}

TUACUsersClass::TUACUsersClass(QObject* parent) : TComponent(parent), FUsers(new TUACUsers(this)) {}

// ---------------------------------------------------------------- module state

namespace {

std::unique_ptr<TUACUsersClass> UsersObject;
QPointer<TUACUser> Current;
QString OwnSettingsText; // used while there are no system settings

constexpr char16_t ScrambleKey = 0x5A3C;

TUACUsersClass* UsersClass()
{
    if (!UsersObject)
        UsersObject = std::make_unique<TUACUsersClass>();
    return UsersObject.get();
}

} // namespace

void InitUserModule()
{
    UsersClass();
}

void FinalizeUserModule()
{
    if (UsersObject) {
        if (UAC::Users()->Count() < 2)
            QFile::remove(GetPermMarkerFileName());
        else
            WritePermissionMarkers(true);
    }
    Current = nullptr;
    UsersObject.reset();
}

QString ScrambleUsersText(const QString& text)
{
    QString result = text;
    for (QChar& c : result)
        c = QChar(char16_t(c.unicode() ^ ScrambleKey));
    return result;
}

QString UsersSettingsText()
{
    return SystemIni() ? SystemIni()->Settings : OwnSettingsText;
}

void SetUsersSettingsText(const QString& text)
{
    if (SystemIni())
        SystemIni()->Settings = text;
    else
        OwnSettingsText = text;
}

void LoadUsersFromSettings()
{
    const QString text = ScrambleUsersText(UsersSettingsText());
    if (text.isEmpty())
        throw EParserError(QStringLiteral("Invalid stream format"), 1);
    TextToComponent(UsersClass(), text.toUtf8());
}

void SaveUsersToSettings()
{
    SetUsersSettingsText(ScrambleUsersText(QString::fromUtf8(ComponentToText(UsersClass()))));
}

void WritePermissionMarkers(bool all)
{
    QString text;
    const std::pair<TUACPerm, const char*> markers[] = {{ucPlGen, "pd1"}, {ucAds, "pd2"}, {ucLibrary, "pd3"}};
    for (const auto& [perm, line] : markers)
        if (all || !UAC::HasPerm(perm, false))
            text += QLatin1String(line) + QLatin1String("\r\n");
    try {
        WriteFileAtomic(GetPermMarkerFileName(), AnsiEncode(text));
    } catch (const EStreamError&) {
        // The companion programs then keep the markers they had.
    }
}

bool CheckDSPPermissionCallback()
{
    return UAC::HasPerm(ucDSP, true);
}

// ---------------------------------------------------------------- UAC

TUACUsers* UAC::Users()
{
    return UsersClass()->GetUsers();
}

TUACUser* UAC::CurrentUser()
{
    return Current.data();
}

void UAC::ReadUsers()
{
    Current = nullptr;
    Users()->Clear();
    try {
        LoadUsersFromSettings();
    } catch (const EStreamError&) {
        // A damaged or foreign list reads as an empty one.
    }
    if (Users()->Count() == 0) {
        TUACUser* admin = Users()->Add();
        admin->Username = QStringLiteral("Admin");
        admin->Permissions = TUACUser::ucAdmin;
    }
    if (Users()->Count() > 1)
        WritePermissionMarkers(true);
}

void UAC::WriteUsers()
{
    SaveUsersToSettings();
}

namespace {

bool MakeCurrent(TUACUser* user)
{
    Current = user;
    if (TMainWindowServices* services = MainWindowServices())
        SendMessage(services->MainWindowHandle(), WM_SV_APPLYUSERRIGHTS);
    WritePermissionMarkers(false);
    return true;
}

} // namespace

bool UAC::Login(const QString& L, const QString& P)
{
    for (int i = 0; i < Users()->Count(); ++i) {
        TUACUser* user = Users()->GetItem(i);
        if (user->Username.compare(L, Qt::CaseInsensitive) == 0 && user->CheckPassword(P))
            return MakeCurrent(user);
    }
    return false;
}

bool UAC::LoginDefaultUser()
{
    for (int i = 0; i < Users()->Count(); ++i)
        if (Users()->GetItem(i)->DefaultUser)
            return MakeCurrent(Users()->GetItem(i));
    return false;
}

bool UAC::HasPerm(TUACPerm perm, bool msgBox)
{
    const TUACUser* user = CurrentUser();
    const bool granted = !user || user->Has(ucAdmin) || user->Has(perm);
    if (!granted && msgBox)
        MyMessageBox(MsgStr(28), QString(), MB_OK | MB_ICONWARNING);
    return granted;
}
