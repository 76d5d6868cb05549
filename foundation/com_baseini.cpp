#include "foundation/com_baseini.h"

#include "foundation/com_settings.h"

// ---------------------------------------------------------------------------
// TBaseIni

const TPropDefaults& TBaseIni::ClassDefaults()
{
    static const TPropDefaults d({{"ListColor", QVariant::fromValue<TColor>(clWindow), pfColor},
                                  {"LastVolume", 100},
                                  {"LastBaseId", -1},
                                  {"IncludeAudio", true},
                                  {"SPPos", 1},
                                  {"AUTime", 0.125}, // 03:00
                                  {"MixThreshold", -14.0},
                                  {"TargetLufs", -9.0},
                                  {"NormalizeSkipNonZero", true},
                                  {"SilenceSkipNonZero", true},
                                  {"MixSkipNonZero", true},
                                  {"SavedDPI", 96}},
                                 &TComponent::ClassDefaults());
    return d;
}

TBaseIni::TBaseIni(QObject* parent) : TComponent(parent), ListFont(new TFont(this)), ListColumns(new TMyColumns(this))
{
    ClassDefaults().Apply(this);
    ListFont->Height = -11;
    const int ppi = GetSettingsPPI();
    ScaleFontHeights({ListFont}, SavedDPI, ppi);
    SavedDPI = ppi;
}

QString TBaseIni::FileName()
{
    return GetDataFolder() + QStringLiteral("base.ini");
}

void TBaseIni::Read(bool silent)
{
    LoadSettingsFile(this, FileName(), silent);
    const int ppi = GetSettingsPPI();
    ScaleFontHeights({ListFont}, SavedDPI, ppi);
    SavedDPI = ppi;
}

bool TBaseIni::Save()
{
    return SaveSettingsFile(this, FileName(), QStringLiteral("Error saving file (base.ini): %s."));
}

// ---------------------------------------------------------------------------
// TReportsIni

const TPropDefaults& TReportsIni::ClassDefaults()
{
    static const TPropDefaults d({{"PageNumber", true}, {"SplitPages", true}}, &TComponent::ClassDefaults());
    return d;
}

TReportsIni::TReportsIni(QObject* parent) : TComponent(parent), Fields(new TIntegerArr(this))
{
    ClassDefaults().Apply(this);
}

QString TReportsIni::FileName()
{
    return GetDataFolder() + QStringLiteral("reports.ini");
}

void TReportsIni::Read()
{
    LoadSettingsFile(this, FileName());
}

bool TReportsIni::Save()
{
    return SaveSettingsFile(this, FileName(), QStringLiteral("Error saving file (reports.ini): %s."));
}
