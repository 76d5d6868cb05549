#pragma once

// "Sidechain compressor": the microphone's side-chain ducking values on labelled bars.
// Filled once when made; written back only by UpdateSettings at the settings dialog's OK.
// Main thread.
#include <QDialog>

class TLBar;

class TSidechainFrm : public QDialog
{
public:
    explicit TSidechainFrm(QWidget* AParent);
    void Reset();          // the five default values
    void UpdateSettings(); // the threshold as is, the times rounded to whole ms

    TLBar* lbThreshold;
    TLBar* lbAttack;
    TLBar* lbRelease;
    TLBar* lbFadeIn;
    TLBar* lbFadeOut;
};
