// "Select scheduler columns": the column chooser of the program log's list.
#include "mainwindow/frm_reportcolumns.h"

TReportColumnsFrm::TReportColumnsFrm(QTreeView* AListView, QWidget* AParent)
    : TColumnChooserFrm(AListView, QStringLiteral("ReportColumnsFrm"), QStringLiteral("Select scheduler columns"),
                        QStringLiteral("ReportColumnEditor.Captions"), AParent)
{
}

void TReportColumnsFrm::ShowForm(QTreeView* AListView)
{
    TReportColumnsFrm frm(AListView);
    RunColumnChooser(&frm);
}
