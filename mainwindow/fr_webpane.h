#pragma once

// The pane of a web tab as the main window sees it. The program installs the browser
// (mainwindow/web, on Qt WebEngine) at start-up; without it a web tab holds a blank pane
// that keeps its address, so the main window and its tests need no web engine. Main
// thread only.

#include <QString>
#include <QWidget>

#include <functional>

class TWebPane : public QWidget
{
public:
    explicit TWebPane(QWidget* AParent = nullptr) : QWidget(AParent) {}

    // Fills the address list from the profile's history.
    virtual void Init() {}
    QString LastNavAddress() const { return FLastNavAddress; }
    // Stores the address (the browser shows it and navigates to it).
    virtual void SetLastNavAddress(const QString& AValue) { FLastNavAddress = AValue; }

protected:
    QString FLastNavAddress;
};

// Makes the pane of a web tab; an empty factory: the blank pane.
using TWebPaneFactory = std::function<TWebPane*(QWidget* AParent)>;
void SetWebPaneFactory(TWebPaneFactory AFactory);
TWebPane* NewWebPane(QWidget* AParent);
