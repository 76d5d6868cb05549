#pragma once

// "Default artwork": the data folder's "nocover.png", shown where a track has no cover.
// Main thread.
#include <QDialog>

class QLabel;
class QPushButton;

QString DefaultArtworkFileName(); // data folder + "nocover.png"

class TDefaultArtworkFrm : public QDialog
{
public:
    explicit TDefaultArtworkFrm(QWidget* AParent);
    void UpdatePreview();
    // Replaces the picture with AFile scaled to 1024 x 1024 on black; false (with a box)
    // when the file cannot be read or is no picture.
    bool ChangeTo(const QString& AFile);
    void ChangeClick();
    void ClearClick();

    QLabel* imgPreview;
    QPushButton* btnChange;
    QPushButton* btnClear;
    QPushButton* btnClose;
};
