#pragma once

// The label chip editor: a row of coloured label chips with "+" (pick labels in the
// label dialog) and "–" (take labels off) buttons. The colours come from the label
// definition file and are reloaded when its write time changes. Main thread.
#include "foundation/basetype.h"
#include "foundation/tdatetime.h"
#include "library/sv_taglist.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class QPushButton;

class TTagsList : public QWidget
{
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TTagsList* Sender)>;

    explicit TTagsList(QWidget* AParent = nullptr);
    ~TTagsList() override;

    // --- Published ---------------------------------------------------------------
    TColor Color() const { return FColor; }
    void SetColor(TColor AValue);
    bool HideDelButton() const { return FHideDelButton; }
    void SetHideDelButton(bool AValue);
    QString AddButtonCaption() const { return FAddButtonCaption; }
    void SetAddButtonCaption(const QString& AValue);
    QString DelButtonCaption() const { return FDelButtonCaption; }
    void SetDelButtonCaption(const QString& AValue);
    bool ReplaceOnSelect() const { return FReplaceOnSelect; }
    void SetReplaceOnSelect(bool AValue) { FReplaceOnSelect = AValue; }
    TColor FrameColor() const { return FFrameColor; }
    void SetFrameColor(TColor AValue);
    TNotifyEvent OnAddButtonClick;
    TNotifyEvent OnDelButtonClick;
    TNotifyEvent OnTagsChanged;

    // --- Public ------------------------------------------------------------------
    QString TagsFN() const { return FTagsFN; }
    void SetTagsFN(const QString& AValue); // reloads the colours
    // The names joined by TAB, names that trim to nothing dropped.
    QString TagsString() const;
    void SetTagsString(const QString& AValue);
    void ShowButtons(bool AShow);
    QStringList Tags() const { return FTags; }
    const TTagColors& TagColors() const { return FTagColors; }

    // The add flow after the dialog's OK: the chosen TAB-joined names (merged with the
    // current ones unless ReplaceOnSelect), sorted, without duplicates ignoring case.
    void ApplySelectedTags(const QString& ASelected);
    // The delete flow after its dialog's OK: the first current name equal to each,
    // ignoring case, is removed.
    void ApplyDeletedTags(const QStringList& ANames);
    // The buttons' flows with their dialogs (modal).
    void AddButtonClick();
    void DelButtonClick();

    QPushButton* AddButton() const { return FAddBtn; }
    QPushButton* DelButton() const { return FDelBtn; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;

signals:
    void clicked();

private:
    void LoadColors();
    void CheckTagsFileChanged();
    void LayoutButtons();
    void TagsUpdated();

    QPushButton* FAddBtn;
    QPushButton* FDelBtn;
    QStringList FTags;
    TTagColors FTagColors;
    QString FTagsFN;
    bool FHideDelButton = false;
    QString FAddButtonCaption = QStringLiteral("+");
    QString FDelButtonCaption = QStringLiteral("\u2013");
    bool FReplaceOnSelect = false;
    TDateTime FTagsFileChanged = 0;
    TColor FFrameColor = clNone;
    TColor FColor = clWindow;
};
