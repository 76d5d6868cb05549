// The column chooser of a scheduler pane.
#include "scheduler/frm_schedulercolumns.h"

#include "controls/qvvirtualtrees.h"
#include "scheduler/fr_scheduler.h"
#include "scheduler/sv_scheduler_ui.h"

// Ties the shared column chooser to one scheduler pane's tree and gives its list and buttons local
// names.
TSchedulerColumnsFrm::TSchedulerColumnsFrm(TSchedulerFr* AFrame, QWidget* AParent)
    : TColumnChooserFrm(AFrame->Tree(), QStringLiteral("SchedulerColumnsFrm"),
                        QStringLiteral("Select scheduler columns"), QStringLiteral("SchedulerColumnEditor.Captions"),
                        AParent),
      CL(lbColumns), Button1(btOK), Button2(btCancel)
{
}

void TSchedulerColumnsFrm::ShowForm(TSchedulerFr* AFrame)
{
    {
        // The inner block destroys the dialog before the pane's header is brought up to date.
        TSchedulerColumnsFrm frm(AFrame, AFrame);
        SchedRunDialog(&frm);
    }
    // Runs whatever the dialog returned, cancel included.
    AFrame->EventListHeaderDragged(); // the first visible column carries the tree
}
