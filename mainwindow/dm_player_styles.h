#pragma once

// Transport button styles: a folder of PNG pictures with a small style.ini, read and
// laid out by TButtonStyleLoader for the main window's and the auxiliary players'
// transport buttons. Main thread only.

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

class QImage;
class TQVButton;

class TButtonStyleLoader
{
public:
    // APPI: the screen's pixels per inch (0: the main window's monitor).
    explicit TButtonStyleLoader(int APPI = 0);

    // Finds the style folder of the profile's PlaybackButtonStyle (AStyleName; empty:
    // the profile's) and reads its style.ini.
    void Init(const QString& AStyleName = QString());
    // Loads each button's pictures by its picture name, then repaints it.
    void LoadImages(const QList<TQVButton*>& AButtons, const QStringList& ANames);
    // Loads AFile of the style folder into APicture; a missing file leaves it unchanged.
    bool LoadImage(QImage& APicture, const QString& AFile) const;
    // Lays the buttons out from ALeftPos, centred on AMiddle; the position after the last.
    int AlignLeft(int ALeftPos, int AMiddle, const QStringList& ANames, const QList<TQVButton*>& AButtons) const;
    // Lays the buttons out centred in ARect (AFromLeft: from its left edge; AKeepSizes:
    // the present sizes); returns 0.
    int AlignCenter(const QRect& ARect, const QList<TQVButton*>& AButtons, bool AFromLeft, bool AKeepSizes,
                    const QStringList& ANames) const;

    QString LDir; // the style folder, ending with "/"
    bool DoubleSizeImg = false;
    int FSpacing = 1;
    bool FShiftCaption = true;
    int FDefaultSize = -1;
    int FPlaySize = -1;
    bool FCenterAlign = false;
    int FScaleModeBtn = 100;
    int FModeBtnSpacing = 1;

private:
    int Scale(int AValue) const;
    // A button's size from its normal picture, scaled to the screen and halved for "2x".
    QSize PictureSize(const TQVButton* AButton) const;

    int FPPI;
};

// The nine picture names, in the main window's order.
QStringList TransportPictureNames();
