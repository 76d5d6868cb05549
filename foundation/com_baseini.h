#pragma once

// base.ini (the library builder and its window) and reports.ini.

#include "foundation/com_collections.h"
#include "foundation/tdatetime.h"

class TBaseIni : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(TFont* ListFont READ GetListFont)
    Q_PROPERTY(TColor ListColor MEMBER ListColor)
    Q_PROPERTY(TMyColumns* ListColumns READ GetListColumns)
    Q_PROPERTY(int ItemSpacing MEMBER ItemSpacing)
    Q_PROPERTY(bool OverwriteCopy MEMBER OverwriteCopy)
    Q_PROPERTY(int LastVolume MEMBER LastVolume)
    Q_PROPERTY(int LastBaseId MEMBER LastBaseId)
    Q_PROPERTY(QString LastDir MEMBER LastDir)
    Q_PROPERTY(bool IncludeAudio MEMBER IncludeAudio)
    Q_PROPERTY(bool IncludeVideo MEMBER IncludeVideo)
    Q_PROPERTY(int SPPos MEMBER SPPos)
    Q_PROPERTY(int FnPlaylistColType MEMBER FnPlaylistColType)
    Q_PROPERTY(QString AUFolders MEMBER AUFolders)
    Q_PROPERTY(double AUTime MEMBER AUTime)
    Q_PROPERTY(QString AUDays MEMBER AUDays)
    Q_PROPERTY(bool AUNormalize MEMBER AUNormalize)
    Q_PROPERTY(bool AUSilence MEMBER AUSilence)
    Q_PROPERTY(bool AUMix MEMBER AUMix)
    Q_PROPERTY(bool AUBPM MEMBER AUBPM)
    Q_PROPERTY(double MixThreshold MEMBER MixThreshold)
    Q_PROPERTY(double TargetLufs MEMBER TargetLufs)
    Q_PROPERTY(bool NormalizeSkipNonZero MEMBER NormalizeSkipNonZero)
    Q_PROPERTY(bool BpmSkip MEMBER BpmSkip)
    Q_PROPERTY(bool SilenceSkipNonZero MEMBER SilenceSkipNonZero)
    Q_PROPERTY(bool MixSkipNonZero MEMBER MixSkipNonZero)
    Q_PROPERTY(QString Style MEMBER Style)
    Q_PROPERTY(int SavedDPI MEMBER SavedDPI)
    SV_PROPERTY_DEFAULTS
public:
    explicit TBaseIni(QObject* parent = nullptr);

    static QString FileName(); // "<data folder>base.ini"
    // silent: a failed restore from the backup is raised instead of shown.
    void Read(bool silent);
    bool Save(); // "Error saving file (base.ini): %s." on failure

    TFont* GetListFont() const { return ListFont; }
    TMyColumns* GetListColumns() const { return ListColumns; }

    TFont* const ListFont;
    TColor ListColor = 0;
    TMyColumns* const ListColumns;
    int ItemSpacing = 0;
    bool OverwriteCopy = false;
    int LastVolume = 0;
    int LastBaseId = 0;
    QString LastDir;
    bool IncludeAudio = false;
    bool IncludeVideo = false;
    int SPPos = 0;
    int FnPlaylistColType = 0;
    QString AUFolders;
    TDateTime AUTime = 0; // time of day of the automatic update
    QString AUDays;
    bool AUNormalize = false;
    bool AUSilence = false;
    bool AUMix = false;
    bool AUBPM = false;
    double MixThreshold = 0; // dB
    double TargetLufs = 0;
    bool NormalizeSkipNonZero = false;
    bool BpmSkip = false;
    bool SilenceSkipNonZero = false;
    bool MixSkipNonZero = false;
    QString Style;
    int SavedDPI = 0;
};

class TReportsIni : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(TIntegerArr* Fields READ GetFields)
    Q_PROPERTY(int SortDirection MEMBER SortDirection)
    Q_PROPERTY(int SortField MEMBER SortField)
    Q_PROPERTY(int PageOrientation MEMBER PageOrientation)
    Q_PROPERTY(int ReportType MEMBER ReportType)
    Q_PROPERTY(bool PageNumber MEMBER PageNumber)
    Q_PROPERTY(bool SplitPages MEMBER SplitPages)
    Q_PROPERTY(int FilterFileTypesT MEMBER FilterFileTypesT)
    Q_PROPERTY(QString FilterFileTypes MEMBER FilterFileTypes)
    Q_PROPERTY(bool FilterFN MEMBER FilterFN)
    Q_PROPERTY(bool FilterTitle MEMBER FilterTitle)
    Q_PROPERTY(QString FilterFNS MEMBER FilterFNS)
    Q_PROPERTY(QString FilterTitleS MEMBER FilterTitleS)
    SV_PROPERTY_DEFAULTS
public:
    explicit TReportsIni(QObject* parent = nullptr);

    static QString FileName(); // "<data folder>reports.ini"
    void Read();
    bool Save(); // "Error saving file (reports.ini): %s." on failure

    TIntegerArr* GetFields() const { return Fields; }

    TIntegerArr* const Fields;
    int SortDirection = 0;
    int SortField = 0;
    int PageOrientation = 0;
    int ReportType = 0;
    bool PageNumber = false;
    bool SplitPages = false;
    int FilterFileTypesT = 0;
    QString FilterFileTypes;
    bool FilterFN = false;
    bool FilterTitle = false;
    QString FilterFNS;
    QString FilterTitleS;
};
