/*
 * Builds a style from a table of defaults and moves it between memory and a settings file. The
 * constructor applies the table and derives some fonts from others; Read and Save then go through
 * the settings store with the path that GetFN composes. GetFN checks nothing itself, so Read, Save
 * and Delete ask IsValidName first. SavedDPI links the two directions: Save stamps the current
 * resolution into the file, and Read scales from the stamped one.
 */
#include "foundation/com_svstyle.h"

#include "foundation/com_settings.h"

#include <QFile>

const TPropDefaults& TSVStyle::ClassDefaults()
{
    // A local static is built on first use, so the base table it points to is ready whatever the
    // start-up order of the source files.
    static const TPropDefaults d({{"PlaylistBg", 0xFFFFFF, pfColor},
                                  {"PlaylistSelectionColor", 16767660, pfColor},
                                  {"SelectionSystem", true},
                                  {"PlayingBackground", QVariant::fromValue<TColor>(clNone), pfColor},
                                  {"PlayedBackground", QVariant::fromValue<TColor>(clNone), pfColor},
                                  {"WindowColor", 14803425, pfColor},
                                  {"SplitterColor", 13092807, pfColor},
                                  {"TabsColor", 0xFFFFFF, pfColor},
                                  {"TabsActivePlaylistColor", QVariant::fromValue<TColor>(clNone), pfColor},
                                  {"ListsColor", QVariant::fromValue<TColor>(clWindow), pfColor},
                                  {"FrameColor", 0x808080, pfColor},
                                  {"PrevTrackColor", 9948159, pfColor},
                                  {"CurTrackColor", 11796401, pfColor},
                                  {"NextTrackColor", 12645871, pfColor},
                                  {"TabSize", 27},
                                  {"PlaylistIconSet", 1},
                                  {"SavedDPI", 96}},
                                 &TComponent::ClassDefaults());
    return d;
}

TSVStyle::TSVStyle(const QString& userFolder, QObject* parent)
    : TComponent(parent), MainFont(new TFont(this)), PlayingFont(new TFont(this)), PlayedFont(new TFont(this)),
      WindowFont(new TFont(this)), AuxFont(new TFont(this)), CountersFont(new TFont(this)),
      CartWallFont(new TFont(this)), FUserFolder(userFolder)
{
    ClassDefaults().Apply(this);
    for (TFont* f : {MainFont, AuxFont, CountersFont, WindowFont})
        f->Color = 0;
    // The derived fonts start from MainFont as it stands here, so its colour must be set before
    // this line.
    PlayingFont->Assign(MainFont);
    PlayingFont->Style |= fsBold;
    PlayingFont->Color = clNone;
    PlayedFont->Assign(MainFont);
    CartWallFont->Assign(WindowFont);
}

QString TSVStyle::GetFN(const QString& userFolder, const QString& name)
{
    return userFolder + QStringLiteral("Style/") + name + QStringLiteral(".svstyle");
}

bool TSVStyle::IsValidName(const QString& name)
{
    // Trimming serves the emptiness test only: a name of blanks is refused, while outer blanks of
    // another name stay in the file name.
    return !name.trimmed().isEmpty() && !name.contains(u'/') && !name.contains(u'\\') &&
           !name.contains(QLatin1String(".."));
}

bool TSVStyle::Read(const QString& name)
{
    if (!IsValidName(name))
        return false;
    const TSettingsLoadResult r = LoadSettingsFile(this, GetFN(FUserFolder, name), true);
    const int ppi = GetSettingsPPI();
    // Must run before SavedDPI is overwritten: a style saved at 96 and read at 144 needs its
    // heights scaled by 144/96, that is 1.5.
    ScaleFontHeights({MainFont, PlayingFont, PlayedFont, WindowFont, AuxFont, CountersFont, CartWallFont}, SavedDPI,
                     ppi);
    SavedDPI = ppi;
    return r != slFailed;
}

bool TSVStyle::Save(const QString& name)
{
    if (!IsValidName(name))
        return false;
    SavedDPI = GetSettingsPPI();
    return SaveSettingsFile(this, GetFN(FUserFolder, name), QStringLiteral("Error saving style file: %s"));
}

void TSVStyle::Delete(const QString& name)
{
    if (!IsValidName(name))
        return;
    const QString fn = GetFN(FUserFolder, name);
    QFile::remove(fn);
    QFile::remove(fn + QStringLiteral(".bak"));
}

bool IsReservedStyleName(const QString& name)
{
    for (const char* n : BuiltInStyleNames)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
