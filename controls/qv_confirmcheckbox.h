#pragma once

// A check box whose toggling by the user (mouse, Space, or click()) first asks
// OnBeforeChange; the box changes only when the handler leaves AllowChange true (or no
// handler is set). setChecked from code does not ask. Main thread only.
#include <QCheckBox>
#include <functional>

class TQVConfirmCheckBox : public QCheckBox
{
public:
    using TBeforeChangeEvent = std::function<void(TQVConfirmCheckBox* Sender, bool& AllowChange)>;
    using QCheckBox::QCheckBox;
    TBeforeChangeEvent OnBeforeChange;

protected:
    void nextCheckState() override
    {
        bool allow = true;
        if (OnBeforeChange)
            OnBeforeChange(this, allow);
        if (allow)
            QCheckBox::nextCheckState();
    }
};
