// "Select playlist columns": the column chooser of a playlist view.
#include "mainwindow/frm_playlistcolumns.h"

#include "foundation/com_collections.h"

#include <QTreeView>

// Runs the shared column chooser on a playlist's tree view and, once the base has applied the
// choice, updates that view's main column.
TPlaylistColumnsFrm::TPlaylistColumnsFrm(QTreeView* AListView, QWidget* AParent)
    : TColumnChooserFrm(AListView, QStringLiteral("PlaylistColumnsFrm"), QStringLiteral("Select playlist columns"),
                        QStringLiteral("PlaylistColumnEditor.Captions"), AParent)
{
}

void TPlaylistColumnsFrm::ApplyColumnChoice()
{
    TColumnChooserFrm::ApplyColumnChoice();
    // Has to follow the base call: which column is the first visible one is settled only then.
    UpdateMainColumn(ListView());
}

int TPlaylistColumnsFrm::ShowForm(QTreeView* AListView)
{
    TPlaylistColumnsFrm frm(AListView);
    return RunColumnChooser(&frm);
}
