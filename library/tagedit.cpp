#include "library/tagedit.h"

#include "foundation/qv_utils_thread.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "library/apetag.h"
#include "library/db_log.h"
#include "library/db_sqlite.h"
#include "library/db_sqlite_tracks.h"
#include "library/id3v1.h"
#include "library/sv_threadcheck.h"
#include "library/tagger.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <mutex>

namespace {

// Recursive: a message box shown by a tag write runs a nested event loop in which
// the main thread may come back for another read.
std::recursive_mutex GTagLock;
std::atomic<int> GStorage{aiNotSet};

std::mutex GStateLock; // the parameters, the user folder and the database interface
TTagEditorParams GParams;
QString GUserDir;
std::shared_ptr<ITrackInfoDatabase> GDatabase;

TTagManager GTagManager;

// The extra-information keys in their stored order.
enum TAddInfoKind { akText, akInt, akLevel, akFlag };

struct TAddInfoKey
{
    const char* Key;
    TAddInfoKind Kind;
    QString TPlaylistEntry::*Text;
    int32_t TPlaylistEntry::*Int;
    int32_t Default; // akInt read when missing or not a number
};

const TAddInfoKey AddInfoKeys[] = {
    {"BPM", akText, &TPlaylistEntry::BPM, nullptr, 0},
    {"Rating", akInt, nullptr, &TPlaylistEntry::Rating, 0},
    {"Gender", akInt, nullptr, &TPlaylistEntry::Gender, 0},
    {"Language", akText, &TPlaylistEntry::Language, nullptr, 0},
    {"SVLastPlayed", akText, &TPlaylistEntry::DateLastPlayed, nullptr, 0},
    {"SVLastPlayedHistory", akText, &TPlaylistEntry::LastPlayedHistory, nullptr, 0},
    {"SVDateAdded", akText, &TPlaylistEntry::DateAdded, nullptr, 0},
    {"PlayCount", akInt, nullptr, &TPlaylistEntry::PlayCount, 0},
    {"Intro", akInt, nullptr, &TPlaylistEntry::Intro, -1},
    {"Outro", akInt, nullptr, &TPlaylistEntry::Outro, -1},
    {"CueIn", akInt, nullptr, &TPlaylistEntry::CueIn, -1},
    {"CueOut", akInt, nullptr, &TPlaylistEntry::CueOut, -1},
    {"FadeIn", akInt, nullptr, &TPlaylistEntry::FadeIn, -1},
    {"FadeOut", akInt, nullptr, &TPlaylistEntry::FadeOut, -1},
    {"MixPoint", akInt, nullptr, &TPlaylistEntry::MixPoint, -1},
    {"HookIn", akInt, nullptr, &TPlaylistEntry::HookIn, -1},
    {"HookOut", akInt, nullptr, &TPlaylistEntry::HookOut, -1},
    {"VoiceIns", akInt, nullptr, &TPlaylistEntry::VoiceIns, -1},
    {"VoiceInsParams", akText, &TPlaylistEntry::VoiceInsParams, nullptr, 0},
    {"PlaybackLevel", akLevel, nullptr, nullptr, 0},
    {"SVIdentifier", akText, &TPlaylistEntry::Identifier, nullptr, 0},
    {"DisableSong", akFlag, nullptr, nullptr, 0},
    {"StartDate", akText, &TPlaylistEntry::StartDate, nullptr, 0},
    {"EndDate", akText, &TPlaylistEntry::EndDate, nullptr, 0},
    {"TagsList", akText, &TPlaylistEntry::TagsList, nullptr, 0},
};

QString CustomFieldKey(int Number)
{
    return QStringLiteral("SVField%1").arg(Number);
}

QString LowerExt(const QString& FileName)
{
    const qsizetype slash = std::max(FileName.lastIndexOf(u'/'), FileName.lastIndexOf(u'\\'));
    const qsizetype dot = FileName.lastIndexOf(u'.');
    return dot > slash ? FileName.mid(dot).toLower() : QString();
}

bool FileExists(const QString& FileName)
{
    const QFileInfo info(FileName);
    return !FileName.isEmpty() && info.exists() && !info.isDir();
}

// The ID3v1 file of a line-input entry: "line.in" or "line2.in" in the entry's folder.
QString LineInputFile(const QString& FileName)
{
    QString text = FileName;
    text.replace(u'\\', u'/');
    const QString folder = text.left(text.lastIndexOf(u'/') + 1);
    return folder + (GetLineInputNumber(FileName) == 2 ? QStringLiteral("line2.in") : QStringLiteral("line.in"));
}

// A failed stream write may leave an empty stream behind; it holds nothing to
// prefer over the file's own tag.
bool StreamHoldsNoTag(const QString& FileName)
{
    TAPETag stream;
    return stream.ReadFromFile(FileName + QString::fromUtf16(APEStreamSuffix)) && !stream.Exists();
}

bool IsApeFileExt(const QString& Ext)
{
    return Ext == u".ape" || Ext == u".mpc" || Ext == u".mp+" || Ext == u".mpp";
}

std::unique_ptr<TTagger> NewTagLibTagger()
{
    return std::make_unique<TTagLibTagger>();
}

std::unique_ptr<TTagger> NewOggVorbisTagger()
{
    return std::make_unique<TOggVorbis>();
}

void CheckAddInfoStorage()
{
    if (GStorage.load() == aiNotSet)
        throw ETagEditError("AdditionalInfoStorage is not set.");
}

int32_t ItemToInt(const QByteArray& Value, int32_t Default)
{
    bool ok = false;
    const int32_t n = QString::fromUtf8(Value).trimmed().toInt(&ok);
    return ok ? n : Default;
}

} // namespace

// --- Records ----------------------------------------------------------------------

TTagEditorParams TTagEditorParams::Create(const QString& ANoCoverFN, bool AApeForFlac, bool AReadCoverFromFolder)
{
    TTagEditorParams p;
    p.NoCoverFN = ANoCoverFN;
    p.ApeForFlac = AApeForFlac;
    p.ReadCoverFromFolder = AReadCoverFromFolder;
    return p;
}

void TDatabaseParams::Init()
{
    Host.clear();
    User.clear();
    Pass.clear();
    Database.clear();
    DBPath.clear();
}

// --- Module state -------------------------------------------------------------------

void SetTrackInfoDatabase(std::shared_ptr<ITrackInfoDatabase> ADatabase)
{
    std::lock_guard lock(GStateLock);
    GDatabase = std::move(ADatabase);
}

std::shared_ptr<ITrackInfoDatabase> TrackInfoDatabase()
{
    std::lock_guard lock(GStateLock);
    return GDatabase;
}

void SetTagEditorParams(const TTagEditorParams& P)
{
    std::lock_guard lock(GStateLock);
    GParams = P;
}

TTagEditorParams GetTagEditorParams()
{
    std::lock_guard lock(GStateLock);
    return GParams;
}

TAddInfoStorageType AdditionalInfoStorage()
{
    return TAddInfoStorageType(GStorage.load());
}

void InitAdditionalInfoStorage(TAddInfoStorageType AStorage, const TDatabaseParams& AParams)
{
    {
        std::lock_guard lock(GStateLock);
        GUserDir = AParams.UsrDir;
    }
    GStorage = AStorage;
    TdmSQLite* db = dmSQLite();
    if (!db)
        db = CreateDmSQLite();
    db->OnError = LogDatabaseError;
    db->SetUserDir(AParams.UsrDir);
    switch (AStorage) {
    case aiAPE:
    case aiSQLite:
        db->Connect(AParams.DBPath);
        break;
    case aiMySQL:
        db->Connect(AParams.Host, AParams.User, AParams.Pass, AParams.Database);
        break;
    case aiNotSet:
        break;
    }
    SetTrackInfoDatabase(NewTrackInfoDatabase());
}

void FinalizeTagEdit()
{
    std::lock_guard tagLock(GTagLock);
    GStorage = aiNotSet;
    {
        std::lock_guard lock(GStateLock);
        GParams = TTagEditorParams();
        GUserDir.clear();
    }
    CloseDatabaseLog();
}

TTagManager* TagManager()
{
    return &GTagManager;
}

QString GetAddInfoPlace(const QString& FileName)
{
    const QString ext = LowerExt(FileName);
    const bool stream = ext == u".wav" || ext == u".wave" || ext == u".dff" || ext == u".dsf" ||
                        (ext == u".flac" && !GetTagEditorParams().ApeForFlac);
    return stream ? FileName + QString::fromUtf16(APEStreamSuffix) : FileName;
}

// --- Entry points -------------------------------------------------------------------

TTagEditResult ReadTrackInfo(const QString& AFileName, TPlaylistEntry& Entry, uint8_t Flags, QIODevice* Cover)
{
    // Callers pass the record's own Filename, which the reset below would empty.
    const QString FileName = AFileName;
    if (IsGeneratedItem(FileName)) {
        if (!(Flags & tfKeepFields)) {
            Entry.Reset();
            Entry.UnsetPoints();
        }
        Entry.Filename = FileName;
        return {};
    }
    return TagManager()->ReadInfo(FileName, Entry, Cover, Flags, -1);
}

TTagEditResult ReadTrackInfoById(TPlaylistEntry& Entry, uint8_t Flags, QIODevice* Cover, int64_t TrackId)
{
    return TagManager()->ReadInfo(Entry.Filename, Entry, Cover, Flags, TrackId);
}

TTagEditResult WriteTrackInfo(const QString& FileName, const TPlaylistEntry& Entry, uint8_t Flags)
{
    return TagManager()->WriteInfo(FileName, Entry, Flags, -1);
}

QString GetTrackAudioInfo(const QString& FileName)
{
    static const QStringList exts = {".mp3", ".tta", ".ogg", ".wav", ".wave", ".wma", ".flac", ".m4a", ".m4b",
                                     ".m4p", ".mp4", ".dff", ".dsf", ".ape",  ".mpc", ".mp+",  ".mpp"};
    CheckAddInfoStorage();
    std::lock_guard lock(GTagLock);
    if ((FileExists(FileName) || IsLineInput(FileName)) && exts.contains(LowerExt(FileName)))
        return GetAudioPropertiesText(FileName);
    return {};
}

// --- TTagManager ----------------------------------------------------------------------

bool TTagManager::IsTagLibFile(const QString& Ext)
{
    static const QStringList exts = {".mp3", ".tta", ".wav", ".wave", ".wma", ".flac",
                                     ".m4a", ".m4b", ".m4p", ".mp4",  ".dff", ".dsf"};
    return exts.contains(Ext);
}

int64_t TTagManager::GetTrackId(const QString& FileName)
{
    const std::shared_ptr<ITrackInfoDatabase> db = TrackInfoDatabase();
    return db ? db->GetTrackId(FileName, true) : -1;
}

TTagEditResult TTagManager::ReadInfo(const QString& AFileName, TPlaylistEntry& Entry, QIODevice* Cover, uint8_t Flags,
                                     int64_t TrackId)
{
    NoteMainThreadCall("TTagManager::ReadInfo");
    const QString FileName = AFileName; // may be Entry.Filename, which the reset empties
    CheckAddInfoStorage();
    std::lock_guard lock(GTagLock);
    TTagEditResult result;
    if (!(Flags & tfKeepFields)) {
        Entry.Reset();
        // A point that no stored information supplies stays "not set".
        Entry.UnsetPoints();
    }
    Entry.Filename = FileName;
    const bool lineIn = IsLineInput(FileName);
    if (!lineIn && !FileExists(FileName))
        return result;
    if (TrackId == -1)
        TrackId = GetTrackId(FileName);
    Entry.TrackId = TrackId;

    const std::shared_ptr<ITrackInfoDatabase> db = TrackInfoDatabase();
    const QString ext = LowerExt(FileName);
    bool cached = false;
    bool read = false;
    if (!(Flags & tfAddInfoOnly)) {
        if (db && !Cover)
            cached = db->CacheGet(FileName, TrackId, Entry) & ITrackInfoDatabase::CacheTag;
        if (IsTagLibFile(ext)) {
            read = cached || ReadTagWith(NewTagLibTagger, Entry, Cover);
        } else if (ext == u".ogg") {
            read = cached || ReadTagWith(NewOggVorbisTagger, Entry, Cover);
        } else if (IsApeFileExt(ext)) {
            read = cached || ReadApeFileTag(FileName, Entry, Cover);
        } else if (lineIn) {
            // A line-input file without a block leaves the record's fields as they are.
            TID3v1Record record{};
            read = ReadID3v1Record(LineInputFile(FileName), record);
            if (read)
                ID3v1RecordToEntry(record, Entry);
        }
        if (read)
            result |= trTag;
    }
    if (db && !cached && read)
        db->CacheSet(FileName, TrackId, Entry, ITrackInfoDatabase::CacheTag);
    if (Cover && Cover->size() == 0 && !IsURL(FileName))
        LoadFolderCover(FileName, Cover);
    if ((Flags & (tfWithAddInfo | tfAddInfoOnly)) && ReadAddInfo(FileName, Entry, TrackId))
        result |= trAdd;
    return result;
}

bool TTagManager::ReadTagWith(TTaggerClass TaggerClass, TPlaylistEntry& Entry, QIODevice* Cover)
{
    const std::unique_ptr<TTagger> tagger = TaggerClass();
    tagger->SetNeedPicture(Cover != nullptr);
    const bool result = tagger->ReadFromFile(Entry.Filename);
    if (tagger->Exists())
        TaggerToEntry(*tagger, Entry, Cover);
    return result;
}

void TTagManager::TaggerToEntry(const TTagger& Tagger, TPlaylistEntry& Entry, QIODevice* Cover)
{
    Entry.Title = Tagger.Title().trimmed();
    Entry.Artist = Tagger.Artist().trimmed();
    Entry.Album = Tagger.Album().trimmed();
    Entry.Year = Tagger.Year().trimmed();
    Entry.Genre = Tagger.Genre().trimmed();
    Entry.Comment = Tagger.Comment().trimmed();
    Entry.ReplayGain_T = Tagger.ReplayGain_T();
    Entry.ReplayGain_A = Tagger.ReplayGain_A();
    if (Cover && Tagger.Picture() && Tagger.Picture()->size() > 0) {
        if (!Cover->isOpen())
            Cover->open(QIODevice::ReadWrite);
        Cover->write(Tagger.Picture()->data());
    }
}

bool TTagManager::WriteTagWith(const QString& FileName, TTaggerClass TaggerClass, const TPlaylistEntry& Entry)
{
    const std::unique_ptr<TTagger> tagger = TaggerClass();
    EntryToTagger(Entry, *tagger);
    return tagger->SaveToFile(FileName);
}

void TTagManager::EntryToTagger(const TPlaylistEntry& Entry, TTagger& Tagger)
{
    Tagger.SetTitle(Entry.Title);
    Tagger.SetArtist(Entry.Artist);
    Tagger.SetGenre(Entry.Genre);
    Tagger.SetComment(Entry.Comment);
    Tagger.SetAlbum(Entry.Album);
    Tagger.SetYear(Entry.Year);
}

bool ReadApeFileTag(const QString& FileName, TPlaylistEntry& Entry, QIODevice* Cover)
{
    TAPETag tag;
    if (!tag.ReadFromFile(FileName))
        return false;
    if (!tag.Exists())
        return true;
    const auto text = [&tag](const char* Key) { return QString::fromUtf8(tag.SeekField(Key)); };
    Entry.Title = text("Title");
    Entry.Artist = text("Artist");
    Entry.Album = text("Album");
    Entry.Year = text("Year");
    Entry.Comment = text("Comment");
    Entry.Genre = text("Genre");
    Entry.ReplayGain_T = text("REPLAYGAIN_TRACK_GAIN");
    Entry.ReplayGain_A = text("REPLAYGAIN_ALBUM_GAIN");
    if (Cover) {
        // The picture item starts with the picture's file name and a zero byte.
        const QByteArray item = tag.SeekField("Cover Art (Front)");
        const QByteArray picture = item.mid(item.indexOf('\0') + 1);
        if (!picture.isEmpty()) {
            if (!Cover->isOpen())
                Cover->open(QIODevice::ReadWrite);
            Cover->seek(0);
            Cover->write(picture);
        }
    }
    return true;
}

void LoadFolderCover(const QString& FileName, QIODevice* Cover)
{
    if (!Cover)
        return;
    const TTagEditorParams params = GetTagEditorParams();
    const QFileInfo track(FileName);
    const QString folder = track.absolutePath();
    QString picture;
    if (params.ReadCoverFromFolder) {
        const QString title = ExtractFileTitle(FileName).toLower() + QStringLiteral(".jpg");
        const QString folderName = QFileInfo(folder).fileName().toLower();
        int rank = 0;
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo& entry : entries) {
            const QString name = entry.fileName();
            const QString lower = name.toLower();
            if (lower == title) {
                picture = name;
                break;
            }
            int candidate = 0;
            if (lower == u"albumartsmall.jpg")
                candidate = 6;
            else if (!folderName.isEmpty() && lower == folderName)
                candidate = 5;
            else if (lower == u"folder.jpg")
                candidate = 4;
            else if (name.contains(u"cover") || name.contains(u"front")) {
                const QString ext = LowerExt(name);
                if (!ext.isEmpty() && QStringLiteral(".jpg .png .gif").contains(ext))
                    candidate = 3;
            }
            if (candidate > rank) {
                rank = candidate;
                picture = name;
            }
        }
    }
    QString pictureFile;
    if (!picture.isEmpty())
        pictureFile = folder + u'/' + picture;
    else if (!params.NoCoverFN.isEmpty() && FileExists(params.NoCoverFN))
        pictureFile = params.NoCoverFN;
    if (pictureFile.isEmpty())
        return;
    QFile file(pictureFile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return;
    if (!Cover->isOpen() && !Cover->open(QIODevice::ReadWrite))
        return;
    if (Cover->seek(0))
        Cover->write(bytes);
}

bool TTagManager::ReadAddInfo(const QString& FileName, TPlaylistEntry& Entry, int64_t TrackId)
{
    if (IsLineInput(FileName))
        return false;
    const std::shared_ptr<ITrackInfoDatabase> db = TrackInfoDatabase();
    bool valid = false;
    const bool dbRead = db && db->GetTrackParams(TrackId, Entry, valid);
    if (dbRead && valid)
        return true;
    if (AdditionalInfoStorage() == aiAPE && !IsVideoFile(FileName)) {
        const bool apeRead = ReadAddInfoAPE(FileName, Entry);
        if (apeRead && db)
            db->SetTrackParams(TrackId, Entry); // the database keeps a copy
        return apeRead;
    }
    return dbRead;
}

bool TTagManager::ReadAddInfoAPE(const QString& FileName, TPlaylistEntry& Entry)
{
    TAPETag tag;
    bool result = false;
    // FLAC files whose information still lies in their own APE tag move it to the stream.
    const bool moving = !GetTagEditorParams().ApeForFlac && LowerExt(FileName) == u".flac" &&
                        StreamHoldsNoTag(FileName) && tag.ReadFromFile(FileName) && tag.Exists();
    const QString source = moving ? FileName : GetAddInfoPlace(FileName);
    if (!moving)
        result = tag.ReadFromFile(source);

    for (const TAddInfoKey& key : AddInfoKeys) {
        const QByteArray value = tag.SeekField(key.Key);
        switch (key.Kind) {
        case akText:
            Entry.*key.Text = QString::fromUtf8(value);
            break;
        case akInt:
            Entry.*key.Int = ItemToInt(value, key.Default);
            break;
        case akLevel: {
            bool nonFinite = false;
            Entry.Level = tag.SeekFieldD(key.Key, &nonFinite);
            if (nonFinite)
                ReportErrorSafe(QStringLiteral("Tag: non-finite %1 \"%2\" refused in %3; read as 0")
                                    .arg(QLatin1String(key.Key), QString::fromUtf8(value), source));
            break;
        }
        case akFlag:
            Entry.DisableSong = value == "1";
            break;
        }
    }
    if (Entry.ReplayGain_T.isEmpty())
        Entry.ReplayGain_T = QString::fromUtf8(tag.SeekField("REPLAYGAIN_TRACK_GAIN"));
    if (Entry.ReplayGain_A.isEmpty())
        Entry.ReplayGain_A = QString::fromUtf8(tag.SeekField("REPLAYGAIN_ALBUM_GAIN"));
    for (int i = 1; i <= 5; ++i)
        Entry.SVField[i - 1] = QString::fromUtf8(tag.SeekField(CustomFieldKey(i).toUtf8()));

    if (moving) {
        FillAddInfoAPE(tag, Entry);
        result = tag.WriteToFile(FileName + QString::fromUtf16(APEStreamSuffix));
        // Only once the stream holds the information may the file's own tag go.
        if (result)
            TAPETag().RemoveTagFromFile(FileName);
    }
    return result;
}

void TTagManager::FillAddInfoAPE(TAPETag& Tag, const TPlaylistEntry& Entry)
{
    for (const TAddInfoKey& key : AddInfoKeys) {
        const QString name = QString::fromLatin1(key.Key);
        switch (key.Kind) {
        case akText:
            Tag.EditField(name.toUtf8(), (Entry.*key.Text).toUtf8());
            break;
        case akInt:
            Tag.EditField(name, Entry.*key.Int);
            break;
        case akLevel:
            Tag.EditField(name, Entry.Level);
            break;
        case akFlag:
            Tag.EditField(name, int32_t(Entry.DisableSong ? 1 : 0));
            break;
        }
    }
    for (int i = 1; i <= 5; ++i)
        Tag.EditField(CustomFieldKey(i).toUtf8(), Entry.SVField[i - 1].toUtf8());
}

void TTagManager::ClearAddInfoAPE(TAPETag& Tag)
{
    for (const TAddInfoKey& key : AddInfoKeys)
        Tag.DeleteField(QString::fromLatin1(key.Key));
    Tag.DeleteField(QStringLiteral("TrackLen")); // a key of earlier versions
    for (int i = 1; i <= 5; ++i)
        Tag.DeleteField(CustomFieldKey(i));
}

TTagEditResult TTagManager::WriteInfo(const QString& FileName, const TPlaylistEntry& Entry, uint8_t Flags,
                                      int64_t TrackId)
{
    NoteMainThreadCall("TTagManager::WriteInfo");
    CheckAddInfoStorage();
    TTagEditResult result;
    bool writable = false;
    bool tagAttempted = false;
    bool written = false;
    {
        std::lock_guard lock(GTagLock);
        const QString ext = LowerExt(FileName);
        const bool lineIn = IsLineInput(FileName);
        writable = IsTagLibFile(ext) || ext == u".ogg" || lineIn;
        if (TrackId == -1)
            TrackId = GetTrackId(FileName);

        if (!(Flags & (tfAddInfoOnly | tfDeleteAddInfo))) {
            tagAttempted = writable;
            if (IsTagLibFile(ext)) {
                written = WriteTagWith(FileName, NewTagLibTagger, Entry);
            } else if (ext == u".ogg") {
                written = WriteTagWith(FileName, NewOggVorbisTagger, Entry);
            } else if (lineIn) {
                TID3v1Record record{};
                EntryToID3v1Record(Entry, record);
                written = WriteID3v1Record(LineInputFile(FileName), record);
            }
            const std::shared_ptr<ITrackInfoDatabase> db = TrackInfoDatabase();
            if (db && written)
                db->CacheSet(FileName, TrackId, Entry, ITrackInfoDatabase::CacheTag);
            if (written)
                result |= trTag;
        }

        bool done = false;
        if (Flags & (tfWithAddInfo | tfAddInfoOnly))
            WriteAddInfo(FileName, Entry, done, TrackId, Flags & tfClearLabels);
        else if (Flags & tfDeleteAddInfo)
            DeleteAddInfo(FileName, done);
        if (done)
            result |= trAdd;
    }
    // Shown after the lock is released: a modal box must not hold up other readers.
    if (Flags & tfErrorBoxes) {
        if (!writable)
            MyMessageBox(QStringLiteral("Saving tags for this type of file is not supported."), QStringLiteral("Error"),
                         MB_ICONERROR);
        else if (tagAttempted && !written)
            MyMessageBox(QStringLiteral("An error occured while saving tag information."), QStringLiteral("Error"),
                         MB_ICONERROR);
    }
    return result;
}

void TTagManager::WriteAddInfo(const QString& FileName, const TPlaylistEntry& Entry, bool& Done, int64_t TrackId,
                               bool AClearLabels)
{
    Done = false;
    if (IsLineInput(FileName) || !FileExists(FileName))
        return;
    bool apeUsed = false;
    bool apeWritten = false;
    if (AdditionalInfoStorage() == aiAPE && !IsVideoFile(FileName)) {
        apeUsed = true;
        const QString place = GetAddInfoPlace(FileName);
        TAPETag tag;
        if (tag.ReadFromFile(place)) {
            FillAddInfoAPE(tag, Entry);
            if (AClearLabels && Entry.TagsList.isEmpty())
                tag.DeleteField(QStringLiteral("TagsList"));
            apeWritten = tag.WriteToFile(place);
        }
    }
    const std::shared_ptr<ITrackInfoDatabase> db = TrackInfoDatabase();
    const bool dbWritten = db && db->SetTrackParams(TrackId, Entry);
    // A copy that could not be updated must not go on answering reads with the old values.
    if (apeUsed && db && !dbWritten)
        db->DelTrackParams(FileName);
    // With APE storage the file (or its stream) is where the information lives:
    // the database copy alone does not make a write done.
    Done = apeUsed ? apeWritten : dbWritten;
}

void TTagManager::DeleteAddInfo(const QString& FileName, bool& Done)
{
    Done = false;
    if (IsLineInput(FileName))
        return;
    const std::shared_ptr<ITrackInfoDatabase> db = TrackInfoDatabase();
    switch (AdditionalInfoStorage()) {
    case aiAPE: {
        // The database copy goes too, or the next read would bring the information back.
        const bool dbDeleted = db && db->DelTrackParams(FileName);
        if (IsVideoFile(FileName)) {
            Done = dbDeleted;
            break;
        }
        const QString place = GetAddInfoPlace(FileName);
        TAPETag tag;
        if (tag.ReadFromFile(place)) {
            ClearAddInfoAPE(tag);
            Done = tag.WriteToFile(place);
        }
        break;
    }
    case aiSQLite:
    case aiMySQL:
        Done = db && db->DelTrackParams(FileName);
        break;
    case aiNotSet:
        break;
    }
}
