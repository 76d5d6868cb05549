// The crossfade window.
#include "audio/frm_crossfade.h"

#include "foundation/com_collections.h"
#include "foundation/com_profile.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/sv_paths.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Shows the mix and fade settings of the profile's file-type rules and writes edits back into
// those rules. The first show runs LoadAll(), which lists the rules from item 2 on, loads the
// selected one through LoadRule() and puts item 1 into the music group. An edit in the list group
// goes through ListChanged() straight into the selected rule, while StoreMusic() copies the music
// group back as the window closes. SkipFTUpdate keeps a load from being taken for an edit, and
// UpdateEnabled() greys out fields whose check box is off.
std::function<void()> CrossfadeEditTypesCallback;

namespace {
// The QPointer turns null by itself when the dialog is deleted, so the next ShowCrossfadeDialog()
// then builds a new window.
QPointer<TCrossfadeFrm>& CrossfadeInstance()
{
    static QPointer<TCrossfadeFrm> frm;
    return frm;
}

// TColor keeps red in the lowest byte, then green, then blue: 0xFF8000 gives QColor(0, 128, 255).
// clNone, or a value with bits set in the top byte, is not a plain RGB colour and yields the
// fallback.
QColor ToQColor(TColor c, const QColor& fallback)
{
    if (c == clNone || (c & 0xFF000000))
        return fallback;
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// The result goes into log10(), which needs a number above zero. The limits 0.0001 and 1000 show
// as -80 and 60 dB, inside the -90 to 100 of the spin boxes. NaN and infinity become 0.0001.
double ClampThreshold(double v)
{
    return std::clamp(std::isfinite(v) ? v : 0.0001, 0.0001, 1000.0);
}

// The rule list draws each rule in its own colours.
class TRuleDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        TProfileStd* profile = MainProfile();
        // The list leaves out items 0 and 1, so row 0 stands for item 2. The rule is looked up at
        // each paint, and a row whose item has gone from the profile is drawn in the general list
        // colours.
        const int rule = index.row() + 2;
        TPlFileType* ft = profile && rule < profile->GetFileTypes()->Count() ? profile->GetFileTypes()->GetItem(rule)
                                                                             : nullptr;
        const QColor listBg = ToQColor(profile ? profile->PlaylistBg : clNone, option.palette.base().color());
        const QColor font = ToQColor(profile ? profile->GetMainFont()->Color : clNone, option.palette.text().color());
        QColor bg = ft ? ToQColor(ft->BackColor, listBg) : listBg;
        QColor fg = ft ? ToQColor(ft->Color, font) : font;
        if (option.state & QStyle::State_Selected) {
            bg = option.palette.highlight().color();
            fg = option.palette.highlightedText().color();
        }
        // This fills the row only; the area below the last row gets its colour from the style
        // sheet set in LoadAll().
        p->fillRect(option.rect, bg);
        p->setPen(fg);
        p->drawText(option.rect.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, index.data().toString());
    }
};

QDoubleSpinBox* NewValue(QWidget* AParent, const char* AName, double AMin, double AMax)
{
    auto* e = new QDoubleSpinBox(AParent);
    e->setObjectName(QString::fromLatin1(AName));
    e->setRange(AMin, AMax);
    e->setSingleStep(0.1);
    e->setDecimals(1);
    return e;
}

QCheckBox* NewCheck(QWidget* AParent, const char* AName, const QString& ACaption)
{
    auto* c = new QCheckBox(ACaption, AParent);
    c->setObjectName(QString::fromLatin1(AName));
    return c;
}
} // namespace

TCrossfadeFrm::TCrossfadeFrm(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("CrossfadeFrm"));
    setWindowTitle(QStringLiteral("Crossfades"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QHBoxLayout(this);

    gbMusic = new QGroupBox(QStringLiteral(" Music "), this);
    auto* mg = new QGridLayout(gbMusic);
    cbmusmix = NewCheck(gbMusic, "cbmusmix", QStringLiteral("Mix point"));
    cbmusfade = NewCheck(gbMusic, "cbmusfade", QStringLiteral("Auto fade-out point"));
    cbmusfadein = NewCheck(gbMusic, "cbmusfadein", QStringLiteral("Auto fade-in point"));
    chDetectMix = NewCheck(gbMusic, "chDetectMix", QStringLiteral("Trigger mix at"));
    chFadeOutOnMix = NewCheck(gbMusic, "chFadeOutOnMix", QStringLiteral("Start fading out on mix"));
    musmix = NewValue(gbMusic, "musmix", 0, 60);
    musfade = NewValue(gbMusic, "musfade", 0, 60);
    musin = NewValue(gbMusic, "musin", 0, 60);
    uMixThreshold = NewValue(gbMusic, "uMixThreshold", -90, 100);
    lmusmix = new QLabel(QStringLiteral("sec"), gbMusic);
    lmusfade = new QLabel(QStringLiteral("sec"), gbMusic);
    lmusin = new QLabel(QStringLiteral("sec"), gbMusic);
    lMixDb = new QLabel(QStringLiteral("dB"), gbMusic);
    int r = 0;
    // Each tuple makes one grid row; r is raised only in the last addWidget() call, so that all
    // three widgets share the row.
    for (auto [c, v, l] : {std::tuple{cbmusmix, musmix, lmusmix}, std::tuple{cbmusfade, musfade, lmusfade},
                           std::tuple{cbmusfadein, musin, lmusin}, std::tuple{chDetectMix, uMixThreshold, lMixDb}}) {
        mg->addWidget(c, r, 0);
        mg->addWidget(v, r, 1);
        mg->addWidget(l, r++, 2);
    }
    mg->addWidget(chFadeOutOnMix, r++, 0, 1, 3);
    mg->setRowStretch(r, 1);
    layout->addWidget(gbMusic);

    gbList = new QGroupBox(QStringLiteral("File types"), this);
    auto* lg = new QVBoxLayout(gbList);
    cbFileType = new QListWidget(gbList);
    cbFileType->setObjectName(QStringLiteral("cbFileType"));
    cbFileType->setItemDelegate(new TRuleDelegate(cbFileType));
    cbFileType->setFixedHeight(10 * (fontMetrics().height() + 2) + 4);
    lg->addWidget(cbFileType);
    auto* fg = new QGridLayout;
    cbjinmix = NewCheck(gbList, "cbjinmix", QStringLiteral("Mix point"));
    cbjinfade = NewCheck(gbList, "cbjinfade", QStringLiteral("Auto fade-out point"));
    cbjinfadein = NewCheck(gbList, "cbjinfadein", QStringLiteral("Auto fade-in point"));
    chFileTypeOverrideMix =
        NewCheck(gbList, "chFileTypeOverrideMix", QStringLiteral("Override mix with the previous track"));
    chFTDetectMix = NewCheck(gbList, "chFTDetectMix", QStringLiteral("Trigger mix at"));
    chFTFadeOutOnMix = NewCheck(gbList, "chFTFadeOutOnMix", QStringLiteral("Start fading out on mix"));
    jinmix = NewValue(gbList, "jinmix", 0, 60);
    jinfade = NewValue(gbList, "jinfade", 0, 60);
    jinfadein = NewValue(gbList, "jinfadein", 0, 60);
    flOverrideMix = NewValue(gbList, "flOverrideMix", 0, 60);
    uFTMixThreshold = NewValue(gbList, "uFTMixThreshold", -90, 100);
    ljinmix = new QLabel(QStringLiteral("sec"), gbList);
    ljinfade = new QLabel(QStringLiteral("sec"), gbList);
    ljinfadein = new QLabel(QStringLiteral("sec"), gbList);
    lOverrideMix = new QLabel(QStringLiteral("sec"), gbList);
    lFTMixDb = new QLabel(QStringLiteral("dB"), gbList);
    r = 0;
    for (auto [c, v, l] :
         {std::tuple{cbjinmix, jinmix, ljinmix}, std::tuple{cbjinfade, jinfade, ljinfade},
          std::tuple{cbjinfadein, jinfadein, ljinfadein}, std::tuple{chFileTypeOverrideMix, flOverrideMix, lOverrideMix},
          std::tuple{chFTDetectMix, uFTMixThreshold, lFTMixDb}}) {
        fg->addWidget(c, r, 0);
        fg->addWidget(v, r, 1);
        fg->addWidget(l, r++, 2);
    }
    fg->addWidget(chFTFadeOutOnMix, r++, 0, 1, 3);
    lg->addLayout(fg);
    // These numbers are the case labels in ListChanged(), where they pick the rule field and also
    // decide whether the sender is cast to a check box or a spin box. Change them in both places
    // together.
    const std::pair<QObject*, int> tags[] = {{cbjinmix, 1},     {cbjinfade, 2},      {jinmix, 3},
                                             {jinfade, 4},      {chFileTypeOverrideMix, 5}, {cbjinfadein, 6},
                                             {jinfadein, 7},    {flOverrideMix, 8},  {chFTDetectMix, 9},
                                             {uFTMixThreshold, 10}, {chFTFadeOutOnMix, 11}};
    for (auto [w, tag] : tags) {
        w->setProperty("tag", tag);
        if (auto* c = qobject_cast<QCheckBox*>(w))
            connect(c, &QCheckBox::toggled, this, [this, c] { ListChanged(c); });
        else if (auto* v = qobject_cast<QDoubleSpinBox*>(w))
            connect(v, &QDoubleSpinBox::valueChanged, this, [this, v] { ListChanged(v); });
    }
    for (QCheckBox* c : {cbmusmix, cbmusfade, cbmusfadein, chDetectMix, chFadeOutOnMix})
        connect(c, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    connect(cbFileType, &QListWidget::currentRowChanged, this, [this](int row) { LoadRule(row); });

    auto* right = new QVBoxLayout;
    right->addWidget(gbList);
    auto* buttons = new QHBoxLayout;
    btnEditTypes = new QPushButton(QStringLiteral("File types..."), this);
    btnEditTypes->setObjectName(QStringLiteral("btnEditTypes"));
    btHelp = new QPushButton(QStringLiteral("?"), this);
    btHelp->setFixedWidth(32);
    btOK = new QPushButton(QStringLiteral("OK"), this);
    buttons->addWidget(btnEditTypes);
    buttons->addStretch();
    buttons->addWidget(btHelp);
    buttons->addWidget(btOK);
    right->addLayout(buttons);
    layout->addLayout(right);
    connect(btOK, &QPushButton::clicked, this, &QWidget::close);
    connect(btHelp, &QPushButton::clicked, this, [] { ShowHelpTopic(GetHelpFileName(), QStringLiteral("crossfades.htm")); });
    connect(btnEditTypes, &QPushButton::clicked, this, [this] {
        if (CrossfadeEditTypesCallback)
            CrossfadeEditTypesCallback();
        // The row is read before LoadAll() selects row 0, and is restored by position if the list
        // is still long enough.
        const int row = cbFileType->currentRow();
        LoadAll();
        if (row >= 0 && row < cbFileType->count())
            cbFileType->setCurrentRow(row);
    });
}

void TCrossfadeFrm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    // Later show events leave the fields alone, which keeps music edits that have not been stored
    // yet.
    if (!FLoaded)
        LoadAll();
}

void TCrossfadeFrm::LoadAll()
{
    FLoaded = true;
    ApplyAuxFont(this);
    TProfileStd* profile = MainProfile();
    TFileTypesArray* types = profile ? profile->GetFileTypes() : nullptr;
    SkipFTUpdate = true;
    cbFileType->clear();
    if (types)
        for (int i = 2; i < types->Count(); ++i)
            cbFileType->addItem(types->GetItem(i)->Name);
    cbFileType->setStyleSheet(QStringLiteral("QListWidget { background: %1; }")
                                  .arg(ToQColor(profile ? profile->PlaylistBg : clNone, palette().base().color()).name()));
    SkipFTUpdate = false;
    if (cbFileType->count() > 0)
        cbFileType->setCurrentRow(0);
    // Selecting row 0 has already run LoadRule() by signal. This call also covers an empty list,
    // where no row gets selected and just the enabled states are refreshed.
    LoadRule(cbFileType->currentRow());
    if (types && types->Count() > 1) {
        TPlFileType* m = types->GetItem(1);
        m->MixPointThreshold = ClampThreshold(m->MixPointThreshold);
        cbmusmix->setChecked(m->IsMix);
        musmix->setValue(m->Mix);
        cbmusfade->setChecked(m->IsFadeOut);
        musfade->setValue(m->FadeOut);
        cbmusfadein->setChecked(m->IsFadeIn);
        musin->setValue(m->FadeIn);
        chDetectMix->setChecked(m->MixPointDetect);
        uMixThreshold->setValue(20 * std::log10(m->MixPointThreshold));
        chFadeOutOnMix->setChecked(m->StartFadeoutOnMix);
    }
    TranslateForm(this, QStringLiteral("Form1.Captions"));
    // The group title is the button caption without its dots, "File types..." giving "File types",
    // so this has to follow TranslateForm().
    QString caption = btnEditTypes->text();
    gbList->setTitle(caption.remove(QStringLiteral("...")));
    // The list group takes these captions from the music group once they are translated. Both
    // widgets of a pair must be of the same kind, because the source is cast unchecked.
    for (auto [to, from] : {std::pair<QWidget*, QWidget*>{ljinmix, lmusmix}, {ljinfade, lmusfade}, {ljinfadein, lmusin},
                            {lOverrideMix, lmusmix}, {cbjinfadein, cbmusfadein}, {chFTDetectMix, chDetectMix},
                            {lFTMixDb, lMixDb}, {chFTFadeOutOnMix, chFadeOutOnMix}}) {
        if (auto* l = qobject_cast<QLabel*>(to))
            l->setText(static_cast<QLabel*>(from)->text());
        else
            static_cast<QCheckBox*>(to)->setText(static_cast<QCheckBox*>(from)->text());
    }
    UpdateEnabled();
}

// Null without a profile, without a current row, or when the row lies beyond the rules the profile
// holds now. The pointer is looked up for each use and not kept between calls.
TPlFileType* TCrossfadeFrm::SelectedRule() const
{
    TProfileStd* profile = MainProfile();
    const int rule = cbFileType->currentRow() + 2;
    if (!profile || cbFileType->currentRow() < 0 || rule >= profile->GetFileTypes()->Count())
        return nullptr;
    return profile->GetFileTypes()->GetItem(rule);
}

// ARow is not used: when currentRowChanged arrives the list already reports the new row, and
// SelectedRule() reads it from there. Without a rule the fields keep their last values.
void TCrossfadeFrm::LoadRule(int ARow)
{
    (void)ARow;
    TPlFileType* ft = SelectedRule();
    // Without this flag the setters below would fire ListChanged() and store the rounded display
    // values: a threshold of 0.5 shows as -6.0 dB and would come back as about 0.501.
    SkipFTUpdate = true;
    if (ft) {
        ft->MixPointThreshold = ClampThreshold(ft->MixPointThreshold);
        cbjinmix->setChecked(ft->IsMix);
        jinmix->setValue(ft->Mix);
        cbjinfade->setChecked(ft->IsFadeOut);
        jinfade->setValue(ft->FadeOut);
        cbjinfadein->setChecked(ft->IsFadeIn);
        jinfadein->setValue(ft->FadeIn);
        // DoNotMix holds the state of the override box, and OverrideMix the seconds beside it.
        chFileTypeOverrideMix->setChecked(ft->DoNotMix);
        flOverrideMix->setValue(ft->OverrideMix);
        chFTDetectMix->setChecked(ft->MixPointDetect);
        uFTMixThreshold->setValue(20 * std::log10(ft->MixPointThreshold));
        chFTFadeOutOnMix->setChecked(ft->StartFadeoutOnMix);
    }
    SkipFTUpdate = false;
    UpdateEnabled();
}

// Works from the check boxes alone. A greyed-out field keeps its value, and StoreMusic() still
// writes it, so switching a box off and on again loses nothing.
void TCrossfadeFrm::UpdateEnabled()
{
    auto pair = [](QCheckBox* box, QWidget* value, QWidget* label) {
        value->setEnabled(box->isChecked());
        label->setEnabled(box->isChecked());
    };
    pair(cbmusmix, musmix, lmusmix);
    pair(cbmusfade, musfade, lmusfade);
    pair(cbmusfadein, musin, lmusin);
    chDetectMix->setEnabled(cbmusmix->isChecked());
    // The threshold needs both boxes: with the mix point off it is greyed out even while detection
    // stays checked.
    uMixThreshold->setEnabled(cbmusmix->isChecked() && chDetectMix->isChecked());
    lMixDb->setEnabled(uMixThreshold->isEnabled());
    chFadeOutOnMix->setEnabled(cbmusfade->isChecked());
    pair(cbjinmix, jinmix, ljinmix);
    pair(cbjinfade, jinfade, ljinfade);
    pair(cbjinfadein, jinfadein, ljinfadein);
    pair(chFileTypeOverrideMix, flOverrideMix, lOverrideMix);
    chFTDetectMix->setEnabled(cbjinmix->isChecked());
    uFTMixThreshold->setEnabled(cbjinmix->isChecked() && chFTDetectMix->isChecked());
    lFTMixDb->setEnabled(uFTMixThreshold->isEnabled());
    chFTFadeOutOnMix->setEnabled(cbjinfade->isChecked());
}

// Writes the one field the sender stands for into the selected rule. While SkipFTUpdate is set the
// change belongs to a load and is dropped; with no rule selected, only the enabled states follow.
void TCrossfadeFrm::ListChanged(QObject* ASender)
{
    if (SkipFTUpdate)
        return;
    UpdateEnabled();
    TPlFileType* ft = SelectedRule();
    if (!ft)
        return;
    auto checked = [ASender] { return static_cast<QCheckBox*>(ASender)->isChecked(); };
    auto value = [ASender] { return static_cast<QDoubleSpinBox*>(ASender)->value(); };
    switch (ASender->property("tag").toInt()) {
    case 1: ft->IsMix = checked(); break;
    case 2: ft->IsFadeOut = checked(); break;
    case 3: ft->Mix = float(value()); break;
    case 4: ft->FadeOut = float(value()); break;
    case 5: ft->DoNotMix = checked(); break;
    case 6: ft->IsFadeIn = checked(); break;
    case 7: ft->FadeIn = float(value()); break;
    case 8: ft->OverrideMix = float(value()); break;
    case 9: ft->MixPointDetect = checked(); break;
    // The inverse of the conversion in LoadRule(): -20 dB gives 0.1 and 0 dB gives 1.
    case 10: ft->MixPointThreshold = std::pow(10.0, value() / 20.0); break;
    case 11: ft->StartFadeoutOnMix = checked(); break;
    default: break;
    }
}

// Copies the whole music group into item 1, changed or not, so LoadAll() must have filled the
// widgets first. With fewer than two items there is no music rule and nothing is written.
void TCrossfadeFrm::StoreMusic()
{
    TProfileStd* profile = MainProfile();
    if (!profile || profile->GetFileTypes()->Count() < 2)
        return;
    TPlFileType* m = profile->GetFileTypes()->GetItem(1);
    m->IsMix = cbmusmix->isChecked();
    m->Mix = float(musmix->value());
    m->IsFadeOut = cbmusfade->isChecked();
    m->FadeOut = float(musfade->value());
    m->IsFadeIn = cbmusfadein->isChecked();
    m->FadeIn = float(musin->value());
    m->MixPointDetect = chDetectMix->isChecked();
    m->MixPointThreshold = std::pow(10.0, uMixThreshold->value() / 20.0);
    m->StartFadeoutOnMix = chFadeOutOnMix->isChecked();
}

void TCrossfadeFrm::closeEvent(QCloseEvent* AEvent)
{
    // QDialog::closeEvent() calls reject() on a visible dialog, so StoreMusic() runs a second time
    // there and writes the same values again.
    StoreMusic();
    QDialog::closeEvent(AEvent);
}

// Escape comes here without a close event, so the music group has to be stored here as well.
// deleteLater() waits for the event loop, since the dialog is still running its own code; a
// repeated request has no further effect.
void TCrossfadeFrm::reject()
{
    StoreMusic();
    QDialog::reject();
    deleteLater();
}

void ShowCrossfadeDialog(QWidget* AOwner)
{
    // A second call brings the open window to the front; AOwner counts only when a window is
    // created.
    if (!CrossfadeInstance())
        CrossfadeInstance() = new TCrossfadeFrm(AOwner);
    CrossfadeInstance()->show();
    CrossfadeInstance()->raise();
}

TCrossfadeFrm* CrossfadeDialog()
{
    return CrossfadeInstance();
}
