#pragma once

// The segue editor hand-over of the playlist view (the companion program blendpad
// edits the crossfade of two or three consecutive items and answers with one
// WM_COPYDATA record), the view's Cuebench command, and the binding of the view's
// tool commands (segue editor, Cuebench, conversion, column chooser). Main thread.

#include "platform/wnd/wnd_types.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

class TPlayback;
class TPlaylist;
class TPlaylistFr;
class TPlFileType;
template <class T> class TCollectionOf;

// The segue result record: tag and exact size.
constexpr uintptr_t CD_SV_SEGUERESULT = 0x8087;
constexpr uint32_t CD_SV_SEGUERESULT_SIZE = 1884;

struct TSegueResult
{
    int32_t Count = 0;
    std::array<int32_t, 3> CueIn{}, FadeIn{}, FadeOut{}, CueOut{}, Mix{};
    std::array<float, 3> Level{};
    std::array<QString, 3> FileName;
};

// Reads a record from its bytes: false (with AWhy) for another tag or size, a Count
// other than 2 or 3, or a level of a used file that is not a finite number.
bool ParseSegueResult(uintptr_t ATag, const void* AData, uint32_t ASize, TSegueResult& AResult, QString& AWhy);
// The record's bytes (tests and fakes write records with it).
QByteArray EncodeSegueResult(const TSegueResult& AResult);

// The program and its arguments for the items from ARow on: files 0 and 1 (and 2 for
// AEditorKind 3), the defaults of file-type rule 1, the handle, then the values of up
// to three items. Empty when row ARow + 1 does not exist. ARules: the profile's rules.
QStringList SegueEditorArguments(const TPlaylist& APlaylist, int32_t ARow, int AEditorKind, HWND AHandle,
                                 const TCollectionOf<TPlFileType>* ARules);

// Applies a record to every non-overlapping occurrence of its file sequence in
// APlaylist; AController (may be null) gets the current track's new mix and fade.
void ApplySegueResult(TPlaylist& APlaylist, TPlayback* AController, const TSegueResult& AResult);

// "Segue Editor" (2) and "Segue Editor 3" (3) of a playlist view: needs
// ucEditPlaylist and a selection. Starts the program folder's blendpad; only the
// process started here may answer the view.
void StartSegueEditor(TPlaylistFr* AFrame, int AEditorKind);
// The view's cross-process message window, made on first use; 0 when the view has
// none yet. The processes started for it are the only senders it takes records from.
HWND SegueWindowOf(TPlaylistFr* AFrame, bool ACreate);
// Registers a process as started for the view (StartSegueEditor does it).
void AddSegueProcess(TPlaylistFr* AFrame, int64_t APid);

// The file "Cuebench..." opens for the view's first selected row (empty: none).
QString CuebenchFileOf(TPlaylistFr* AFrame);

// Installs the view's tool commands.
void BindPlaylistViewTools();
