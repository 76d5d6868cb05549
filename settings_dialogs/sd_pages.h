#pragma once

// The page interface of the settings dialog: every page frame plugs into the dialog
// through it, and the dialog drives load, validation, store and timers. Main thread.
#include <QString>
#include <QWidget>

class TfrmSettings;

class ISettingsPage
{
public:
    virtual ~ISettingsPage() = default;
    // The frame shown on the page.
    virtual QWidget* Widget() = 0;
    // At show: fill the controls from the settings objects.
    virtual void LoadPage() = 0;
    // At OK, before anything is written: false refuses; the page has then selected its
    // tree node and row (through the dialog) and told the user why.
    virtual bool ValidatePage() { return true; }
    // At OK: write the controls back to the settings objects.
    virtual void StorePage() = 0;
    // Timers that run while the dialog is shown.
    virtual void StartTimers() {}
    virtual void StopTimers() {}
    // The help topic; ASubPage is the index of the sub-page shown, when the page has some.
    virtual QString HelpTopic(int ASubPage) const = 0;
};

// Made by the dialog for each page index that has a page; null for an empty page.
using TSettingsPageFactory = ISettingsPage* (*)(TfrmSettings* ADialog, QWidget* AParent);

// A page is made when it is first shown. A page never made writes nothing at OK (its
// controls are untouched), unless loading would normalise a stored value or its
// validation would refuse one: then this test answers true and the page is made and
// loaded at show, as if it had been seen.
using TSettingsPageNeeded = bool (*)();
