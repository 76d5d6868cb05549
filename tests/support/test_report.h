#pragma once

#include "foundation/sv_report.h"
#include "platform/wnd/wnd.h"

#include <QStringList>

#include <gtest/gtest.h>

// Hands the program log's lines to the main log while it lives, as the main window does.
struct TReportToMainLog
{
    TMessageWindow Wnd{[](UINT Msg, WPARAM wParam, LPARAM lParam, bool& handled) -> LRESULT {
        if (Msg == WM_SV_LOGLINE)
            HandleLogLineMessage(wParam, lParam);
        else
            handled = false;
        return 0;
    }};
    TReportToMainLog() { SetReportWindow(Wnd.Handle()); }
    ~TReportToMainLog() { SetReportWindow(0); }
};

// Collects the program log's lines while it lives.
struct TReportLog
{
    QStringList Lines;
    TMessageWindow Wnd{[this](UINT Msg, WPARAM, LPARAM lParam, bool& handled) -> LRESULT {
        if (Msg == WM_SV_LOGLINE)
            Lines << QString::fromUtf16(reinterpret_cast<const char16_t*>(lParam));
        else
            handled = false;
        return 0;
    }};
    TReportLog() { SetReportWindow(Wnd.Handle()); }
    ~TReportLog() { SetReportWindow(0); }
    // Exactly one line, naming both texts.
    void ExpectOneLineNaming(const QString& a, const QString& b)
    {
        ASSERT_EQ(Lines.size(), 1) << Lines.join('\n').toStdString();
        EXPECT_TRUE(Lines[0].contains(a) && Lines[0].contains(b)) << Lines[0].toStdString();
        Lines.clear();
    }
};
