/*
 * Tests user accounts from the stored list up to the dialogs. UAC::WriteUsers puts the list into
 * the system settings as scrambled text, and UAC::ReadUsers builds it again from there and leaves
 * nobody logged in. Logging in sets the current user, whom the permission checks ask and whose
 * rights decide which lines stand in the marker file Temp/ptemp.dat. The fixture records message
 * boxes, so the tests can check exactly what the user would have been told.
 */
#include "foundation/com_systemini.h"
#include "foundation/password_hash.h"
#include "foundation/uac.h"
#include "foundation/uac_login.h"
#include "foundation/uac_manage.h"
#include "platform/sys/sys_msgbox.h"
#include "settings_test_helpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>

#include <vector>

namespace {

// A list as the program wrote it before passwords were hashed.
const char* const LegacyUsersText = "object TUACUsersClass\r\n"
                                    "  Users = <\r\n"
                                    "    item\r\n"
                                    "      Username = 'Admin'\r\n"
                                    "      Password = 'Adm1n'\r\n"
                                    "      DefaultUser = False\r\n"
                                    "      Permissions = [ucAdmin]\r\n"
                                    "    end\r\n"
                                    "    item\r\n"
                                    "      Username = 'Joe'\r\n"
                                    "      Password = 'Joe''s pw'\r\n"
                                    "      DefaultUser = True\r\n"
                                    "      Permissions = [ucClose, ucSettings, ucAds]\r\n"
                                    "    end>\r\n"
                                    "end\r\n";

// Supplies fresh system settings and a running user module. The settings must be there before the
// module starts and stay until it is finalised.
class UACTest : public SettingsFolderTest
{
protected:
    void SetUp() override
    {
        SettingsFolderTest::SetUp();
        SetPasswordHashIterations(1000); // keeps the test fast; the stored form names its own cost
        SetSystemIni(new TSystemIni);
        SystemIni()->Read();
        InitUserModule();
        // Notes each box as "caption: text"; without a caption the entry therefore begins with ":
        // ".
        SetMessageBoxLogHook(
            [this](const QString& text, const QString& caption, int) { Boxes.push_back(caption + ": " + text); });
    }
    void TearDown() override
    {
        // The hook holds a pointer to this fixture, so it goes first, before anything else is
        // taken down.
        SetMessageBoxLogHook(nullptr);
        FinalizeUserModule();
        SetSystemIni(nullptr);
        SettingsFolderTest::TearDown();
    }
    QByteArray Markers() { return ReadFile(Data + "Temp/ptemp.dat"); }
    // Needed beside Markers, because an existing but empty marker file has a meaning of its own:
    // the module is active and nothing is locked.
    bool MarkerFileExists() { return QFile::exists(Data + "Temp/ptemp.dat"); }

    // Admin with a password and Joe without the playlist generator and the music library.
    void MakeAdminAndJoe()
    {
        // On fresh settings this yields the single Admin, which is why item 0 can be used right
        // away.
        UAC::ReadUsers();
        UAC::Users()->GetItem(0)->SetPassword("Adm1n");
        TUACUser* joe = UAC::Users()->Add();
        joe->Username = "Joe";
        joe->SetPassword("Secret1");
        // A new user starts with a default set of rights, so only the two that Joe must lack are
        // taken away.
        joe->SetPerm(ucPlGen, false);
        joe->SetPerm(ucLibrary, false);
        UAC::WriteUsers();
        UAC::ReadUsers(); // from the stored form
    }

    std::vector<QString> Boxes;
};

} // namespace

TEST_F(UACTest, FreshSystemHasOneAdminAndNoMarkers)
{
    UAC::ReadUsers();
    ASSERT_EQ(UAC::Users()->Count(), 1);
    const TUACUser* admin = UAC::Users()->GetItem(0);
    EXPECT_EQ(admin->Username, "Admin");
    // The admin right is stored alone, without the others; the permission check has to treat it as
    // including them.
    EXPECT_EQ(admin->Permissions, TUACPerms(TUACUser::ucAdmin));
    EXPECT_FALSE(admin->HasPassword());
    EXPECT_FALSE(MarkerFileExists());
    // Nobody logged in on a fresh system: every function is usable.
    EXPECT_EQ(UAC::CurrentUser(), nullptr);
    for (int p = 0; p < UACPermCount; ++p)
        EXPECT_TRUE(UAC::HasPerm(TUACPerm(p), true)) << p;
    EXPECT_TRUE(Boxes.empty());

    EXPECT_TRUE(UAC::Login("ADMIN", ""));
    ASSERT_TRUE(MarkerFileExists());
    EXPECT_EQ(Markers(), "");
    // The tear-down calls this a second time, so finalising twice must do no harm. As no password
    // is set, the marker file goes away instead of being filled.
    FinalizeUserModule();
    EXPECT_FALSE(MarkerFileExists());
}

TEST_F(UACTest, LoginChecksNameWithoutCaseAndPasswordExactly)
{
    MakeAdminAndJoe();
    ASSERT_EQ(UAC::Users()->Count(), 2);
    EXPECT_EQ(Markers(), "pd1\r\npd2\r\npd3\r\n"); // locked until somebody logs in

    const struct
    {
        const char* Name;
        const char* Password;
        bool Ok;
    } cases[] = {
        {"joe", "Secret1", true}, {"JOE", "Secret1", true}, {"Joe", "secret1", false},   {"Joe", "Secret1 ", false},
        {"Joe", "", false},       {"Jo", "Secret1", false}, {"Admin", "Secret1", false}, {"admin", "Adm1n", true},
    };
    for (const auto& c : cases) {
        // Reading the list again logs out the user of the row before; otherwise a failed row would
        // still find a current user.
        UAC::ReadUsers(); // nobody logged in
        EXPECT_EQ(UAC::Login(c.Name, c.Password), c.Ok) << c.Name << " / " << c.Password;
        if (c.Ok)
            EXPECT_EQ(UAC::CurrentUser()->Username.toLower(), QString(c.Name).toLower());
        else
            EXPECT_EQ(UAC::CurrentUser(), nullptr);
    }

    ASSERT_TRUE(UAC::Login("joe", "Secret1"));
    // Joe lacks two rights, and two of the three markers remain.
    EXPECT_EQ(Markers(), "pd1\r\npd3\r\n");
    EXPECT_TRUE(UAC::HasPerm(ucClose, true));
    EXPECT_TRUE(UAC::HasPerm(ucAds, true));
    EXPECT_TRUE(Boxes.empty());
    // The second argument decides whether a refusal is reported: with false the check is silent,
    // with true it shows a box.
    EXPECT_FALSE(UAC::HasPerm(ucPlGen, false));
    EXPECT_TRUE(Boxes.empty());
    EXPECT_FALSE(UAC::HasPerm(ucAdmin, true));
    EXPECT_EQ(Boxes, std::vector<QString>{": You don't have permission to perform this action."});

    // A failed log-in keeps the current user.
    EXPECT_FALSE(UAC::Login("admin", "wrong"));
    EXPECT_EQ(UAC::CurrentUser()->Username, "Joe");

    ASSERT_TRUE(UAC::Login("admin", "Adm1n"));
    for (int p = 0; p < UACPermCount; ++p)
        EXPECT_TRUE(UAC::HasPerm(TUACPerm(p), false)) << p;
    EXPECT_EQ(Markers(), "");

    // With passwords in the list, finalising puts all three markers back, so the locks hold while
    // the program is not running.
    FinalizeUserModule();
    EXPECT_EQ(Markers(), "pd1\r\npd2\r\npd3\r\n");
}

TEST_F(UACTest, OldStoredFormIsReadAndHashedAtTheNextSave)
{
    // The same function scrambles and unscrambles: the stored text is made readable below by
    // applying it once more.
    SystemIni()->Settings = ScrambleUsersText(LegacyUsersText);
    UAC::ReadUsers();
    ASSERT_EQ(UAC::Users()->Count(), 2);
    EXPECT_TRUE(UAC::Users()->GetItem(1)->DefaultUser);
    // In the stored text a quote inside a string is doubled, so 'Joe''s pw' is read as Joe's pw.
    EXPECT_TRUE(UAC::Login("joe", "Joe's pw"));
    EXPECT_FALSE(UAC::HasPerm(ucPlGen, false));
    EXPECT_TRUE(UAC::HasPerm(ucAds, false));

    UAC::WriteUsers();
    SystemIni()->Save();
    const QString stored = ScrambleUsersText(SystemIni()->Settings);
    EXPECT_FALSE(stored.contains("Adm1n"));
    // Searches for the doubled form, as that is how a clear password with a quote would stand in
    // the text.
    EXPECT_FALSE(stored.contains("Joe''s pw"));
    // One hash for each of the two users: saving converts the whole list, not just the user who
    // logged in.
    EXPECT_EQ(stored.count("$pbkdf2-sha256$"), 2);
    EXPECT_EQ(QFileInfo(TSystemIni::FileName()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    // The saved file gives the same list back, and the passwords still work.
    SetSystemIni(new TSystemIni);
    SystemIni()->Read();
    UAC::ReadUsers();
    ASSERT_EQ(UAC::Users()->Count(), 2);
    EXPECT_FALSE(UAC::Login("admin", "adm1n"));
    EXPECT_TRUE(UAC::Login("admin", "Adm1n"));
    EXPECT_TRUE(UAC::Login("Joe", "Joe's pw"));
    // Takes no password; Joe is chosen because his default mark survived the save.
    EXPECT_TRUE(UAC::LoginDefaultUser());
    EXPECT_EQ(UAC::CurrentUser()->Username, "Joe");
}

TEST_F(UACTest, DamagedListGivesAdminWithoutPassword)
{
    // Nothing stored, text that is no list, a well-formed object of another type, and a list that
    // was never scrambled all end in the same state as fresh settings.
    for (const QString& settings : {QString(), QString("garbage"), ScrambleUsersText("object Other\r\nend\r\n"),
                                    QString::fromLatin1(LegacyUsersText)}) { // unscrambled: foreign
        SystemIni()->Settings = settings;
        UAC::ReadUsers();
        ASSERT_EQ(UAC::Users()->Count(), 1) << settings.toStdString();
        EXPECT_EQ(UAC::Users()->GetItem(0)->Username, "Admin");
        EXPECT_TRUE(UAC::Login("admin", ""));
    }
}

TEST(PasswordHash, SaltedAndChecked)
{
    // This test runs without the fixture, so it has to set the low iteration count itself.
    SetPasswordHashIterations(1000);
    const QString a = HashPassword("pw");
    const QString b = HashPassword("pw");
    // Equal passwords give different stored texts, so hashes can only be checked with
    // VerifyPassword, not compared with each other.
    EXPECT_NE(a, b); // salted
    EXPECT_TRUE(VerifyPassword("pw", a));
    EXPECT_TRUE(VerifyPassword("pw", b));
    EXPECT_FALSE(VerifyPassword("PW", a));
    EXPECT_FALSE(VerifyPassword("pw", "pw")); // a clear text is no hash
    // Cut at "$", a stored text has an empty field 0, then method, iterations, salt and hash. The
    // last row borrows the hash field of a genuine text and is refused with its count of 999999999
    // and another salt.
    for (const QString& bad : {QString("$pbkdf2-sha256$"), QString("$pbkdf2-sha256$x$y$z"),
                               QString("$pbkdf2-sha256$999999999$c2FsdA==$") + a.section('$', 4)})
        EXPECT_FALSE(VerifyPassword("pw", bad)) << bad.toStdString();
}

TEST_F(UACTest, UserDialogRules)
{
    MakeAdminAndJoe();
    // Ann exists only in memory; logging in does not reload the list, so she keeps row 2 behind
    // Admin and Joe.
    TUACUser* extra = UAC::Users()->Add();
    extra->Username = "Ann";
    ASSERT_TRUE(UAC::Login("joe", "Secret1"));

    TUACManageFrm dialog;
    dialog.FormShow();
    // The dialog is never shown, so isVisible would be false for everything in it; isVisibleTo
    // tells what would appear if it were.
    EXPECT_FALSE(dialog.gbAccount->isVisibleTo(&dialog));

    // Three refusals in turn: no row selected, the main admin, and the user who is logged in. Each
    // leaves the list as it was.
    dialog.DeleteClick();
    dialog.lbUsers->setCurrentRow(0);
    EXPECT_EQ(dialog.EditIndex(), 0);
    EXPECT_TRUE(dialog.cbPerm[ucAdmin]->isChecked());
    EXPECT_FALSE(dialog.cbPerm[ucAdmin]->isEnabled());
    EXPECT_FALSE(dialog.cbPerm[ucClose]->isEnabled());
    dialog.DeleteClick();
    dialog.lbUsers->setCurrentRow(1);
    dialog.DeleteClick();
    EXPECT_EQ(Boxes, (std::vector<QString>{"Delete User: No user selected.", "Delete User: Can not delete admin user.",
                                           "Delete User: Can not delete currently logged in user."}));
    EXPECT_EQ(UAC::Users()->Count(), 3);

    // Joe becomes the default user, then Ann: only one keeps the mark.
    dialog.cbDefaultUser->setChecked(true);
    // Changing the row stores the edits of the row being left, which is how Joe's mark and later
    // Ann's new name reach the list without OK.
    dialog.lbUsers->setCurrentRow(2);
    EXPECT_TRUE(UAC::Users()->GetItem(1)->DefaultUser);
    dialog.cbDefaultUser->setChecked(true);
    dialog.edUsername->setText("Anna");
    dialog.lbUsers->setCurrentRow(1);
    EXPECT_FALSE(UAC::Users()->GetItem(1)->DefaultUser);
    EXPECT_TRUE(UAC::Users()->GetItem(2)->DefaultUser);
    EXPECT_EQ(dialog.lbUsers->item(2)->text(), "Anna");

    // Deleting another user asks first (the default answer is Yes).
    Boxes.clear();
    dialog.lbUsers->setCurrentRow(2);
    dialog.DeleteClick();
    EXPECT_EQ(Boxes, std::vector<QString>{"Delete User: Are you sure?"});
    ASSERT_EQ(UAC::Users()->Count(), 2);
    EXPECT_EQ(dialog.lbUsers->count(), 2);
    // After a deletion no row is being edited, so leftover fields cannot be written into the user
    // who moved up.
    EXPECT_EQ(dialog.EditIndex(), -1);

    dialog.AddClick();
    ASSERT_EQ(UAC::Users()->Count(), 3);
    EXPECT_EQ(UAC::Users()->GetItem(2)->Username, "User3");
    EXPECT_EQ(UAC::Users()->GetItem(2)->Permissions, TUACUser::DefaultPermissions());
    EXPECT_EQ(dialog.EditIndex(), 2);
    dialog.edPassword->setText("n3w");
    // The text typed above becomes the new user's password with this box ticked.
    dialog.cbSetPassword->setChecked(true);
    // Writes the list to the settings; without it the ReadUsers below would bring back the old
    // one.
    dialog.OKClick();
    UAC::ReadUsers();
    EXPECT_TRUE(UAC::Login("user3", "n3w"));
    EXPECT_TRUE(UAC::Login("joe", "Secret1")); // untouched passwords stay
}

TEST_F(UACTest, MainAdminPasswordIsLockedForOtherAdmins)
{
    MakeAdminAndJoe();
    // Joe becomes an admin too, yet the first user's password stays closed to him; only that user
    // may change or show it.
    UAC::Users()->GetItem(1)->SetPerm(ucAdmin, true);
    for (const char* who : {"joe", "admin"}) {
        ASSERT_TRUE(UAC::Login(who, QString(who) == "joe" ? "Secret1" : "Adm1n"));
        // Built anew for each user, after the log-in, because what is locked depends on who is
        // logged in.
        TUACManageFrm dialog;
        dialog.FormShow();
        dialog.lbUsers->setCurrentRow(0);
        const bool locked = QString(who) == "joe";
        EXPECT_EQ(dialog.edPassword->isReadOnly(), locked) << who;
        EXPECT_EQ(dialog.cbShow->isVisibleTo(&dialog), !locked) << who;
    }
}

TEST_F(UACTest, LoginDialog)
{
    MakeAdminAndJoe();
    ASSERT_TRUE(UAC::Login("joe", "Secret1"));
    TUACLogin dialog(false);
    dialog.FormShow();
    EXPECT_EQ(dialog.cbUser->count(), 2);
    // The current user is preselected, not the first in the list.
    EXPECT_EQ(dialog.cbUser->currentText(), "Joe");

    dialog.cbUser->setCurrentIndex(0);
    dialog.edPassword->setText("adm1n");
    // A wrong password shows a box, empties the field and leaves the current user logged in.
    EXPECT_FALSE(dialog.LoginClick());
    EXPECT_EQ(Boxes, std::vector<QString>{"UAC: Password is incorrect."});
    EXPECT_TRUE(dialog.edPassword->text().isEmpty());
    EXPECT_EQ(UAC::CurrentUser()->Username, "Joe");

    dialog.show();
    // Called through the base class, but reject is virtual, so the dialog's own version runs, as
    // it would for the Escape key.
    static_cast<QDialog&>(dialog).reject(); // no way out without a log-in
    EXPECT_TRUE(dialog.isVisible());
    dialog.cbUser->setCurrentIndex(0);
    dialog.edPassword->setText("Adm1n");
    // The same dialog accepts a new attempt after a failed one, and success replaces Joe as the
    // current user.
    EXPECT_TRUE(dialog.LoginClick());
    EXPECT_EQ(UAC::CurrentUser()->Username, "Admin");
}
