/*
 * Switches between stacked pages, in a tab widget with its tabs hidden and in a plain container
 * that makes and frees its pages. In the container, changes of the active page go through
 * SetPageIndex, which sets visibility, then the fields, then fires OnChange, so a handler already
 * sees the new state. DeleteTab adjusts the fields itself and stays silent.
 */
#include "controls/qvpagecontrol.h"

#include <QTabBar>
#include <stdexcept>

TQVPageControl::TQVPageControl(QWidget* AParent) : QTabWidget(AParent)
{
    setDocumentMode(true);
}

void TQVPageControl::Loaded()
{
    for (int i = 0; i < count(); ++i)
        setTabVisible(i, false);
    tabBar()->hide();
    SetPageIndex(0);
}

void TQVPageControl::SetPageIndex(int I)
{
    setCurrentIndex(I);
    if (OnChange)
        OnChange(this);
}

TMyTabSheet2::TMyTabSheet2(QWidget* AParent) : QWidget(AParent)
{
    setAutoFillBackground(true); // the container's colour, painted by the page itself
    setVisible(false);
}

TQVPageControl2::TQVPageControl2(QWidget* AParent) : QWidget(AParent)
{
    setAutoFillBackground(true);
}

TQVPageControl2::~TQVPageControl2()
{
    // A deleted page leaves its parent's child list, so QWidget's own destructor does not free it
    // again.
    for (TMyTabSheet2* page : FPages)
        delete page;
    FPages.clear();
}

TMyTabSheet2* TQVPageControl2::AddTab()
{
    auto* page = new TMyTabSheet2(this);
    // A later resize would set this too, but none may come.
    page->setGeometry(rect());
    FPages.append(page);
    return page;
}

void TQVPageControl2::DeleteTab(int I)
{
    if (I < 0 || I >= FPages.size())
        throw std::out_of_range("List index out of bounds");
    TMyTabSheet2* page = FPages.takeAt(I);
    // The index starts at 0, so deleting page 0 before a first SetPageIndex also ends here, with
    // -1.
    if (I == FActivePageIndex) {
        FActivePage = nullptr;
        FActivePageIndex = -1;
    } else if (I < FActivePageIndex) {
        --FActivePageIndex;
    }
    if (page == FActivePage) // an active page reached without SetPageIndex cannot stay
        FActivePage = nullptr;
    delete page;
}

TMyTabSheet2* TQVPageControl2::GetPage(int Index) const
{
    return Index >= 0 && Index < FPages.size() ? FPages[Index] : nullptr;
}

void TQVPageControl2::SetPageIndex(int Idx)
{
    if (Idx < 0 || Idx >= FPages.size()) {
        FActivePage = nullptr;
        FActivePageIndex = -1;
    } else {
        for (int i = 0; i < FPages.size(); ++i)
            FPages[i]->setVisible(i == Idx);
        FActivePageIndex = Idx;
        FActivePage = FPages[Idx];
    }
    if (OnChange)
        OnChange(this);
}

void TQVPageControl2::SetActivePage(TMyTabSheet2* APage)
{
    if (APage == FActivePage)
        return;
    // A null or foreign page is not found and changes nothing.
    const int i = int(FPages.indexOf(APage));
    if (i >= 0)
        SetPageIndex(i);
}

QObject* PageFrameOf(const QWidget* APage)
{
    if (!APage)
        return nullptr;
    // Layouts are children too, and are passed over.
    for (QObject* child : APage->children())
        if (child->isWidgetType())
            return child;
    return nullptr;
}

QObject* TQVPageControl2::PageFirstChild(int AIndex) const
{
    return PageFrameOf(GetPage(AIndex));
}

void TQVPageControl2::resizeEvent(QResizeEvent*)
{
    for (TMyTabSheet2* page : FPages)
        page->setGeometry(rect());
}
