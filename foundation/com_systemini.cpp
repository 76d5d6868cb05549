/*
 * Keeps the machine settings: the constructors fill in defaults, Read and the two save methods
 * exchange them with system.ini through the settings store, and one process-wide object is held
 * behind SystemIni and SetSystemIni. Read has to come first, because both save methods do nothing
 * until a load has ended without failure; a file that could not be read is thus not overwritten
 * with defaults. The language folder takes another path: it is looked up on first demand in
 * setup.ini, with a small INI reader. The remaining functions act on the process itself, through a
 * property of the application object and the nice value.
 */
#include "foundation/com_systemini.h"

#include "foundation/com_settings.h"
#include "platform/sys/sys_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace {

// One value of a plain INI file; sections and keys compare ignoring case, as the
// Windows INI routines do. def when the file, section or key is missing.
QString ReadIniString(const QString& fileName, const QString& section, const QString& key, const QString& def)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return def;
    QString text = QString::fromUtf8(f.readAll());
    // A mark left at the front would keep the first line from starting with "[" and so hide its
    // section.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Sections are not merged: a later header of the same name switches the search on again, and
    // the first matching key in file order wins.
    bool inSection = false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            const int end = line.indexOf(QLatin1Char(']'));
            // A header without "]" matches no section, and it still ends the one before it.
            inSection = end > 0 && line.mid(1, end - 1).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        // Lines without "=" or with nothing before it are passed over. Only the first "=" splits,
        // so "a=b=c" gives "b=c" for the key "a".
        if (eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1).trimmed();
    }
    return def;
}

std::unique_ptr<TSystemIni>& GlobalSystemIni()
{
    static std::unique_ptr<TSystemIni> ini;
    return ini;
}

} // namespace

// ---------------------------------------------------------------------------
// TSystemIniBase

QString DefaultPluginFolder()
{
    // The LV2 folder of the distribution: plug-ins are hosted through LV2 here.
    return QStringLiteral("/usr/lib/lv2/");
}

const TPropDefaults& TSystemIniBase::ClassDefaults()
{
    static const TPropDefaults d({{"BandsNum", 10}, {"Bandwidth", 2.5f}, {"EQRange", 10}},
                                 &TComponent::ClassDefaults());
    return d;
}

TSystemIniBase::TSystemIniBase(QObject* parent) : TComponent(parent), EQBands(new TEQBands(this))
{
    ClassDefaults().Apply(this);
    const QString folder = DefaultPluginFolder();
    if (!folder.isEmpty())
        VSTFolder << folder;
    // Twelve bands are made while BandsNum defaults to 10, so the length of the list and BandsNum
    // are separate numbers.
    for (int f : {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000, 18000, 20000})
        EQBands->Add()->CenterFreq = f;
}

// ---------------------------------------------------------------------------
// TSystemIni

bool IsVistaOrLater()
{
    return true;
}

// The tag is a property of the application object, so it reads as 0 while there is no such object
// or nothing has set it; setting it without one has no effect.
int ApplicationTag()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app ? app->property("Tag").toInt() : 0;
}

void SetApplicationTag(int tag)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->setProperty("Tag", tag);
}

const TPropDefaults& TSystemIni::ClassDefaults()
{
    static const TPropDefaults d({{"Priority", 2},
                                  {"LangDir", QStringLiteral("/")},
                                  {"MixerFreq", 48000},
                                  {"DisableMFCodecs", true},
                                  {"InputWasapiBufSize", 20},
                                  {"SeparateMicAndMusicDSP", true},
                                  {"MicMusicVol", -15},
                                  {"MicMusicFade", 400},
                                  {"MicMusicFadeOut", 400},
                                  {"MicSidechainThreshold", -10.0},
                                  {"MicSidechainAttack", 50},
                                  {"MicSidechainRelease", 300},
                                  {"MicSidechainFadeIn", 50},
                                  {"MicSidechainFadeOut", 75},
                                  {"FirstRun", true},
                                  {"DisableScreensaver", true},
                                  {"StreamUserAgent", QStringLiteral("Selvantro")},
                                  {"AdditionalInfoStorage", QVariant::fromValue(TSystemIni::aiSQLite)},
                                  {"MySqlDatabase", QStringLiteral("selvantro")},
                                  {"EnableVideo", true}},
                                 &TSystemIniBase::ClassDefaults());
    return d;
}

TSystemIni::TSystemIni(QObject* parent)
    : TSystemIniBase(parent), OutputDevice(new TOutputDevicesList(this)), Inputs(new TInputDevicesList(this))
{
    // Must come before the devices are made: the main output copies MixerFreq, which is still 0
    // until the defaults are applied.
    ClassDefaults().Apply(this);

    TOutputDevice* main = OutputDevice->Add();
    main->SampleFreq = MixerFreq;
    if (IsVistaOrLater()) {
        main->Method = 1;
        main->DeviceID = QStringLiteral(":auto");
        main->BufSize = 75;
    } else {
        main->Method = 0;
        main->DeviceID = QStringLiteral(":default");
        main->BufSize = 500;
    }
    // The order of the Add calls fixes each output's place in the list: main, this one, prelisten,
    // then two unused ones, five in all.
    OutputDevice->Add()->Method = -1;
    TOutputDevice* prelisten = OutputDevice->Add();
    prelisten->DevType = odRegular;
    prelisten->Method = 0;
    prelisten->BufSize = 500;
    for (int i = 0; i < 2; ++i) {
        TOutputDevice* d = OutputDevice->Add();
        d->Method = 0;
        d->DevType = odNotUsed;
    }

    TInputDevice* first = Inputs->Add();
    first->Method = -2;
    first->KeepAlive = true;
    Inputs->Add();
    Inputs->Add();
}

QString TSystemIni::FileName()
{
    return GetDataFolder() + QStringLiteral("system.ini");
}

void TSystemIni::Read()
{
    // A result other than slFailed counts as success and opens the way for the save methods.
    FReadSuccessful = LoadSettingsFile(this, FileName()) != slFailed;
    // Padding follows the load because the file can change the list. Five outputs get two more,
    // seven or more are left as they are; the added ones are odRegular, unlike the unused pair
    // from the constructor.
    while (OutputDevice->Count() < 7) {
        TOutputDevice* d = OutputDevice->Add();
        d->Method = 0;
        d->DevType = odRegular;
    }
    if (ScreenReaderMode)
        SetApplicationTag(1);
}

void TSystemIni::Save()
{
    if (!FReadSuccessful)
        return;
    SaveSettingsFile(this, FileName(), QStringLiteral("Error saving file (system.ini): %s."), true);
}

void TSystemIni::SaveInBackground()
{
    if (!FReadSuccessful)
        return;
    PostSettingsFile(this, FileName(), QStringLiteral("Error saving file (system.ini): %s."), true);
}

QString TSystemIni::LangDir() const
{
    if (FLangDir == QLatin1String("/")) {
        // "En" is stored before the lookup, so a missing setup.ini or an unusable name leaves it
        // in place and the lookup is not repeated until "/" is set again. The property reads
        // through this getter too, so whoever reads it gets the resolved name and not "/".
        FLangDir = QStringLiteral("En");
        const QString program = GetProgramFolder();
        const QString lang = ReadIniString(program + QStringLiteral("setup.ini"), QStringLiteral("Setup"),
                                           QStringLiteral("Language"), QStringLiteral("En"));
        // A name that climbs out of the Lang folder is no language folder.
        if (!lang.isEmpty() && !lang.contains(QLatin1Char('/')) && !lang.contains(QLatin1Char('\\')) &&
            lang != QLatin1String(".") && lang != QLatin1String("..") &&
            QFileInfo(program + QStringLiteral("Lang/") + lang).isDir())
            FLangDir = lang;
    }
    return FLangDir;
}

TSystemIni* SystemIni()
{
    return GlobalSystemIni().get();
}

void SetSystemIni(TSystemIni* ini)
{
    // The argument must not be the object already held, since reset would delete it and keep its
    // address. Null is allowed and just frees the old one.
    GlobalSystemIni().reset(ini);
}

bool RunAtPriority(int APriority)
{
    static const int nice[3] = {19, 0, -10};
    // The check precedes the table lookup. TSystemIni::Priority limits values above 2 but lets
    // negative ones through, and those end here without a change.
    if (APriority < 0 || APriority > 2)
        return true;
    return SetProcessNice(nice[APriority]);
}
