#pragma once

// The DSP chain frame: the list of a chain's processors with their on/off boxes and the
// buttons that add, remove, move and configure them; also the chain's run-time controller,
// which attaches and detaches every item on its work channel. Main thread only.
#include "foundation/com_dspitems.h"
#include "platform/sound/snd_handle.h"
#include "platform/wnd/wnd_types.h"

#include <QFrame>
#include <functional>
#include <memory>

class QTreeWidget;
class QTreeWidgetItem;
class QToolButton;
class TMessageWindow;

using TUACCallback = std::function<bool()>;

class TDSPManagerFr : public QFrame
{
public:
    explicit TDSPManagerFr(QWidget* AOwner = nullptr);
    ~TDSPManagerFr() override;

    void SetDSPList(TDSPItemsC* AList);
    TDSPItemsC* DSPList() const { return FDSPList; }
    TSndHandle WorkChannel = 0;
    bool VSTUseTextUI = false;
    TUACCallback UACCallback;

    void StartAllDSPs();
    void StartDSP(int AIndex);
    void StopDSP(int AIndex);
    void UpdateDSPListView();
    void SaveAllVSTParams();
    void SetSongTitle(const QString& ATitle) { FSongTitle = ATitle; } // no Winamp DSP receives it here
    QString SongTitle() const { return FSongTitle; }
    bool CheckDSPPermission() const;
    HWND Handle() const;

    // The user actions (each asks the permission first).
    void SetChecked(int AIndex, bool AOn); // as a click on the row's box
    void AddItem(const TDSPItemC* AEntry); // Add, after the add dialog chose AEntry
    void RemoveSelected();
    void MoveSelected(int ADelta);
    void ConfigureSelected();
    void SelectRow(int AIndex);
    int SelectedRow() const;
    bool RowGrey(int AIndex) const;

    QTreeWidget* lDSP;
    QToolButton *btDSPConfig, *btDSPAdd, *btDSPRemove, *btDSPUp, *btDSPDown;

private:
    void WMStopVST();
    void OnItemChanged(QTreeWidgetItem* AItem, int AColumn);
    bool KindOff(const TDSPItemC* AItem) const;

    TDSPItemsC* FDSPList = nullptr;
    QString FSongTitle;
    bool FDisableCheckUpdate = false;
    std::unique_ptr<TMessageWindow> FWnd;
};

// The VST parameter window of an attached plug-in item (opens or raises it).
void ShowVSTParamWindow(TDSPItemC* AItem, bool ATextUI, QWidget* AOwner);
