#pragma once

// The Playlist menu's commands that add entries to the shown playlist: files, folders,
// stream addresses, line inputs, commands, pauses, teasers, time announcements,
// comments, voice tracks, track lists, spoken text, DTMF, another playlist as one
// entry or its tracks, and the start of the voice-track recorder. Main thread only.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class TForm1;
class TPlaylistFr;

class TAddItemCommands : public QObject
{
public:
    explicit TAddItemCommands(TForm1* AForm);

    void AddFile();
    void AddFolder();
    void AddURL();
    void AddLineInput();
    void AddCommand();
    void InsertTimedPause();
    void AddTeaser();
    void AddTimeAnnouncement();
    void AddComment();
    void InsertVoiceTrack();
    void RecordVoiceTrack();
    void AddTrackList();
    void InsertPlaylist();
    void InsertTracksFromPlaylist();
    void AddTTS();
    void AddDTMF();
    // The folder search's list arriving: inserted when a playlist tab is still shown.
    void AddDirCallback(const QStringList& AList);

    // --- Dialogs (tests answer them) ---------------------------------------------------------
    // Files to open: AMulti several; AFilter in "Description|patterns|..." form.
    std::function<QStringList(const QString& AFolder, const QString& AFilter, bool AMulti)> OnChooseFiles;
    std::function<QString()> OnChooseFolder;
    std::function<bool(const QString& ACaption, QString& AText)> OnInput;
    // The voice-track recorder's program (default: "pendlewood" in the program folder).
    QString RecorderProgram() const;
    std::function<QString()> OnRecorderProgram;

private:
    TPlaylistFr* ShownViewFor(bool APermission);
    QStringList ChooseFiles(const QString& AFolder, const QString& AFilter, bool AMulti);

    TForm1* FForm;
};

TAddItemCommands* AddItemCommands(TForm1* AForm);
// The Add file filter: the playable extensions, then the line-input pseudo-file.
QString AddFileFilter();
