#pragma once

// Page containers without tabs of their own; the page to show is chosen in code or
// by a separate tab strip. Main thread only.
//  - TQVPageControl: a tab widget whose tabs are hidden (settings pages switched from a tree).
//  - TQVPageControl2: a light container of panel pages made and freed at run time
//    (playlist, overlay and zone pages).
#include "controls/qv_pagecontainer.h"

#include <QList>
#include <QTabWidget>
#include <QWidget>
#include <functional>

// A page's frame: its first child that is a widget; null for a null page or one without.
QObject* PageFrameOf(const QWidget* APage);

class TQVPageControl : public QTabWidget
{
public:
    explicit TQVPageControl(QWidget* AParent = nullptr);
    // After the pages are added, as a form's loading ends: hides every tab and runs
    // SetPageIndex(0).
    void Loaded();
    // Shows page I and fires OnChange, also for a change made in code or to the same page.
    void SetPageIndex(int I);

    std::function<void(TQVPageControl* Sender)> OnChange;
};

// A page of TQVPageControl2: hidden when made, filling its container.
class TMyTabSheet2 : public QWidget
{
public:
    explicit TMyTabSheet2(QWidget* AParent);
};

class TQVPageControl2 : public QWidget, public TPlaylistPageContainer
{
public:
    explicit TQVPageControl2(QWidget* AParent = nullptr);
    ~TQVPageControl2() override; // frees the pages in list order

    // A new page at the end, hidden; the active page does not change.
    TMyTabSheet2* AddTab();
    // Frees page I. Deleting the active page leaves no active page (index -1); deleting an
    // earlier one lowers ActivePageIndex so it names the same page. No OnChange: callers
    // select a page afterwards. An index outside the list raises std::out_of_range and
    // frees nothing.
    void DeleteTab(int I);
    TMyTabSheet2* GetPage(int Index) const; // null outside the list
    int PageCount() const override { return int(FPages.size()); }
    // Outside the list: no active page (-1, null) and no page hidden or shown. Inside:
    // page Idx shown, every other hidden. OnChange fires in both cases.
    void SetPageIndex(int Idx);
    TMyTabSheet2* ActivePage() const { return FActivePage; }
    // Nothing for the active page or a page not in the list; else SetPageIndex.
    void SetActivePage(TMyTabSheet2* APage);
    int ActivePageIndex() const override { return FActivePageIndex; }
    void SetActivePageIndex(int AIndex) override { SetPageIndex(AIndex); }
    // The page's first child widget: the frame shown in it.
    QObject* PageFirstChild(int AIndex) const override;

    std::function<void(TQVPageControl2* Sender)> OnChange;

protected:
    void resizeEvent(QResizeEvent* AEvent) override;

private:
    TMyTabSheet2* FActivePage = nullptr;
    int FActivePageIndex = 0; // 0 until the first SetPageIndex, as the field starts
    QList<TMyTabSheet2*> FPages;
};
