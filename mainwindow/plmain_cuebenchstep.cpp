// The track tool's step through the shown playlist.
#include "mainwindow/plmain_cuebenchstep.h"

#include "foundation/sv_report.h"
#include "foundation/sv_utils_items.h"
#include "mainwindow/fr_playlist.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_tabs.h"
#include "mainwindow/thrd_CuebenchLauncher.h"
#include "platform/ipc/ipc.h"
#include "playout/audio_playback_playlist.h"

#include <cstring>

namespace {

void NoItem(HWND ATool)
{
    IpcPostMessage(ATool, WM_SV_CUEBENCHNOITEM);
}

} // namespace

void CuebenchStep(TForm1* AForm, WPARAM wParam, LPARAM lParam)
{
    const HWND tool = HWND(lParam);
    const pid_t sender = IpcSenderProcessId();
    if (!IsLaunchedCuebench(sender) || IpcWindowProcessId(tool) != sender) {
        LogEvent(QStringLiteral("Track tool step ignored: process %1 is no Cuebench started here").arg(sender),
                 rtError);
        return;
    }
    // Through 32 bits, so that -1 comes out as -1 whether the sender widened it with sign bits or
    // with zeros.
    const auto step = int32_t(uint32_t(wParam));
    TPlaylistFr* view = AForm ? PlaylistTabCommands(AForm)->ShownView() : nullptr;
    if (!view || step == 0) {
        NoItem(tool);
        return;
    }
    const int32_t first = view->FirstSelected();
    TPlaylist* list = view->Playlist();
    if (first < 0 || !list || first >= list->Count()) {
        NoItem(tool);
        return;
    }
    // Noted before the search, so the file being left counts as edited even when no neighbour is
    // found.
    AddCuebenchEditedFile((*list)[first]->FN);
    int32_t found = -1;
    // A step of one walks past generated items: from index 4 with item 5 generated, +1 lands on 6.
    // Another non-zero step answers with the selected item itself, unless that is generated.
    if (step == -1 || step == 1) {
        for (int32_t i = first + step; i >= 0 && i < list->Count(); i += step)
            if (!IsGeneratedItem((*list)[i]->FN)) {
                found = i;
                break;
            }
    } else if (!IsGeneratedItem((*list)[first]->FN)) {
        found = first;
    }
    if (found < 0) {
        NoItem(tool);
        return;
    }
    const QString file = (*list)[found]->FN;
    AddCuebenchEditedFile(file);
    char16_t buffer[CD_SV_CUEBENCHITEM_SIZE / 2] = {};
    // The zeroed buffer has 2050 / 2 = 1025 places, so copying at most 1024 keeps a closing NUL; a
    // longer path is cut.
    const qsizetype chars = std::min<qsizetype>(file.size(), 1024);
    std::memcpy(buffer, file.utf16(), size_t(chars) * sizeof(char16_t));
    COPYDATASTRUCT cds{CD_SV_CUEBENCHITEM, CD_SV_CUEBENCHITEM_SIZE, buffer};
    LRESULT result = 0;
    // The buffer lives on this stack, so the call has to be over before the function returns; the
    // wait is limited to 1000 ms.
    SendMessageTimeout(tool, WM_COPYDATA, WPARAM(AForm->GlobalMessageWindow()), LPARAM(&cds), SMTO_ABORTIFHUNG, 1000,
                       &result);
    // Moving the selection makes the found item the start of the next step.
    view->ClearSelection();
    view->SelectIndex(found, true);
    view->RepaintView();
}
