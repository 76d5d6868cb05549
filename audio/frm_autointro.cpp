#include "audio/frm_autointro.h"

#include "audio/sv_autointro.h"
#include "foundation/com_profile.h"
#include "foundation/file_utils.h"
#include "foundation/qv_named.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_utils.h"
#include "library/qvtagslist.h"
#include "platform/sys/sys_msgbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

TAutoJingles* ProfileRules()
{
    return MainProfile() ? MainProfile()->GetAutoJingles() : nullptr;
}

QPushButton* NewButton(QWidget* AParent, const char* AName, const QString& ACaption)
{
    auto* b = new QPushButton(ACaption, AParent);
    b->setObjectName(QString::fromLatin1(AName));
    return b;
}

// The items of a list from the language file's keys "<prefix>0", "<prefix>1" ...; an item keeps its text when its key
// is missing.
void TranslateItems(QComboBox* ABox, const TCustomIniFile& AIni, const QString& ASection, const QString& APrefix)
{
    for (int i = 0; i < ABox->count(); ++i)
        ABox->setItemText(i, AIni.ReadString(ASection, APrefix + QString::number(i), ABox->itemText(i)));
}

} // namespace

// ---------------------------------------------------------------------------
// TAutoIntroFrm

TAutoIntroFrm::TAutoIntroFrm(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("AutoIntroFrm"));
    setWindowTitle(QStringLiteral("Auto Intro"));
    auto* layout = new QVBoxLayout(this);
    chAutoIntroRules = NewNamed<QCheckBox>(QStringLiteral("chAutoIntroRules"), QStringLiteral("Enable auto intro"), this);
    layout->addWidget(chAutoIntroRules);
    auto* row = new QHBoxLayout;
    lvRules = NewNamed<QListWidget>(QStringLiteral("lvRules"), this);
    lvRules->setDragDropMode(QAbstractItemView::InternalMove);
    row->addWidget(lvRules, 1);
    auto* side = new QVBoxLayout;
    btAdd = NewButton(this, "btAdd", QStringLiteral("Add"));
    btRemove = NewButton(this, "btRemove", QStringLiteral("Delete"));
    btEdit = NewButton(this, "btEdit", QStringLiteral("Edit"));
    btMoveUp = NewButton(this, "btMoveUp", QStringLiteral("Up"));
    btMoveDown = NewButton(this, "btMoveDown", QStringLiteral("Down"));
    btHelp = NewButton(this, "btHelp", QStringLiteral("?"));
    for (QPushButton* b : {btAdd, btRemove, btEdit, btMoveUp, btMoveDown, btHelp})
        side->addWidget(b);
    side->addStretch();
    row->addLayout(side);
    layout->addLayout(row);
    Button2 = NewButton(this, "Button2", QStringLiteral("OK"));
    layout->addWidget(Button2, 0, Qt::AlignRight);

    connect(lvRules, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        TAutoJingles* rules = ProfileRules();
        const int i = lvRules->row(item);
        if (!FUpdatingList && rules && i >= 0 && i < rules->Count())
            rules->GetItem(i)->Enabled = item->checkState() == Qt::Checked;
    });
    connect(lvRules, &QListWidget::itemDoubleClicked, this, [this] { EditRule(lvRules->currentRow()); });
    // A row dragged onto another: the rule moves to that place.
    connect(lvRules->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int from, int, const QModelIndex&, int to) {
                if (FUpdatingList)
                    return;
                const int target = to > from ? to - 1 : to;
                QMetaObject::invokeMethod(
                    this, [this, from, target] { MoveRule(from, target); }, Qt::QueuedConnection);
            });
    connect(btAdd, &QPushButton::clicked, this, [this] { EditRule(-1); });
    connect(btEdit, &QPushButton::clicked, this, [this] { EditRule(lvRules->currentRow()); });
    connect(btRemove, &QPushButton::clicked, this, [this] { RemoveSelected(); });
    connect(btMoveUp, &QPushButton::clicked, this,
            [this] { MoveRule(lvRules->currentRow(), lvRules->currentRow() - 1); });
    connect(btMoveDown, &QPushButton::clicked, this,
            [this] { MoveRule(lvRules->currentRow(), lvRules->currentRow() + 1); });
    connect(btHelp, &QPushButton::clicked, this,
            [] { ShowHelpTopic(GetHelpFileName(), QStringLiteral("::/auto-intro.htm")); });
    connect(Button2, &QPushButton::clicked, this, [this] { close(); });
}

void TAutoIntroFrm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    TranslateForm(this, QStringLiteral("AutoIntro.Captions"));
    FillList();
    chAutoIntroRules->setChecked(MainProfile() && MainProfile()->AutoJinglesEnabled);
}

void TAutoIntroFrm::FillList(int ASelect)
{
    FUpdatingList = true;
    lvRules->clear();
    if (TAutoJingles* rules = ProfileRules())
        for (int i = 0; i < rules->Count(); ++i) {
            auto* item = new QListWidgetItem(rules->GetItem(i)->Name, lvRules);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(rules->GetItem(i)->Enabled ? Qt::Checked : Qt::Unchecked);
        }
    if (ASelect >= 0 && ASelect < lvRules->count()) {
        lvRules->setCurrentRow(ASelect);
        lvRules->scrollToItem(lvRules->item(ASelect));
    }
    FUpdatingList = false;
}

void TAutoIntroFrm::MoveRule(int AFrom, int ATo)
{
    TAutoJingles* rules = ProfileRules();
    if (!rules || AFrom < 0 || AFrom >= rules->Count() || ATo < 0 || ATo >= rules->Count()) {
        FillList(lvRules->currentRow());
        return;
    }
    rules->Move(AFrom, ATo);
    FillList(ATo);
}

void TAutoIntroFrm::RemoveSelected()
{
    TAutoJingles* rules = ProfileRules();
    const int i = lvRules->currentRow();
    if (!rules || i < 0 || i >= rules->Count())
        return;
    if (MyMessageBox(MsgStr(31), QStringLiteral("Clear"), MB_YESNO) != IDYES)
        return;
    rules->Delete(i);
    FillList(std::min(i, rules->Count() - 1));
}

void TAutoIntroFrm::EditRule(int AIndex)
{
    TAutoJingles* rules = ProfileRules();
    if (AIndex >= 0 && (!rules || AIndex >= rules->Count()))
        return;
    EditAutoIntroRule(this, AIndex);
    FillList(AIndex >= 0 ? AIndex : (rules ? rules->Count() - 1 : -1));
}

void TAutoIntroFrm::closeEvent(QCloseEvent* AEvent)
{
    if (TProfileStd* p = MainProfile()) {
        p->AutoJinglesEnabled = chAutoIntroRules->isChecked();
        if (!GetCurrentProfileFileName().isEmpty())
            p->Save(GetCurrentProfileFileName());
        PrepareAutoJingles(); // the sources as they are now, read before the next track starts
    }
    QDialog::closeEvent(AEvent);
}

// ---------------------------------------------------------------------------
// TAutoIntroRuleFrm

TAutoIntroRuleFrm::TAutoIntroRuleFrm(QWidget* AParent, TAutoJingle* AInAJ) : QDialog(AParent), InAJ(AInAJ)
{
    setObjectName(QStringLiteral("AutoIntroRuleFrm"));
    setWindowTitle(QStringLiteral("Rule"));
    auto* form = new QFormLayout(this);
    edName = NewNamed<QLineEdit>(QStringLiteral("edName"), this);
    form->addRow(QStringLiteral("Name"), edName);

    auto* source = new QHBoxLayout;
    edPath = NewNamed<QLineEdit>(QStringLiteral("edPath"), this);
    btFStart = NewButton(this, "btFStart", QStringLiteral("..."));
    source->addWidget(edPath, 1);
    source->addWidget(btFStart);
    form->addRow(QStringLiteral("Source"), source);
    FSourceMenu = new QMenu(this);
    connect(FSourceMenu->addAction(QStringLiteral("Select folder...")), &QAction::triggered, this, [this] {
        QString folder = edPath->text();
        if (BrowseForFolder(folder, this))
            edPath->setText(folder);
    });
    connect(FSourceMenu->addAction(QStringLiteral("Select playlist...")), &QAction::triggered, this, [this] {
        const QString fn = QFileDialog::getOpenFileName(this, QString(), QFileInfo(edPath->text()).path(),
                                                        QStringLiteral("Playlist (*.m3u *.m3u8)"));
        if (!fn.isEmpty())
            edPath->setText(fn);
    });
    connect(FSourceMenu->addAction(QStringLiteral("Select file...")), &QAction::triggered, this, [this] {
        const QFileInfo fi(edPath->text());
        const QString start = fi.isFile() ? fi.absoluteFilePath() : edPath->text();
        const QString filter = GetPlayableExtensionsFilter()
                                   .replace(QLatin1Char('|'), QLatin1String(" ("))
                                   .replace(QLatin1Char(';'), QLatin1Char(' ')) +
                               QLatin1Char(')');
        const QString fn = QFileDialog::getOpenFileName(this, QString(), start, filter);
        if (!fn.isEmpty())
            edPath->setText(fn);
    });
    connect(btFStart, &QPushButton::clicked, this, [this] { PopupMenuBelow(btFStart, FSourceMenu); });

    uProbability = NewNamed<QSpinBox>(QStringLiteral("uProbability"), this);
    uProbability->setRange(0, 100);
    uProbability->setSuffix(QStringLiteral(" %"));
    form->addRow(QStringLiteral("Probability"), uProbability);

    chCondition = NewNamed<QCheckBox>(QStringLiteral("chCondition"), QStringLiteral("Condition"), this);
    cbConditionField = NewNamed<QComboBox>(QStringLiteral("cbConditionField"), this);
    cbConditionField->addItems({"Artist", "Genre", "Comment", "File name", "Year", "BPM"});
    cbConditionRule = NewNamed<QComboBox>(QStringLiteral("cbConditionRule"), this);
    cbConditionRule->addItems(
        {"Starts with", "Ends with", "Contains", "Not contains", "Equals", "Not equals", "In range"});
    edConditionText = NewNamed<QLineEdit>(QStringLiteral("edConditionText"), this);
    auto* cond = new QHBoxLayout;
    cond->addWidget(cbConditionField);
    cond->addWidget(cbConditionRule);
    cond->addWidget(edConditionText, 1);
    form->addRow(chCondition, cond);

    chTagsFilter = NewNamed<QCheckBox>(QStringLiteral("chTagsFilter"), QStringLiteral("Must contain tags"), this);
    TagsList1 = NewNamed<TTagsList>(QStringLiteral("TagsList1"), this);
    TagsList1->SetTagsFN(GetTagsListFileName());
    // Coloured as an edit field, framed as one.
    TagsList1->SetColor(TagTColor(palette().color(QPalette::Base)));
    TagsList1->SetFrameColor(TagTColor(palette().color(QPalette::Mid)));
    cbTagsType = NewNamed<QComboBox>(QStringLiteral("cbTagsType"), this);
    cbTagsType->addItems({"All", "Any"});
    auto* tags = new QHBoxLayout;
    tags->addWidget(TagsList1, 1);
    tags->addWidget(cbTagsType);
    form->addRow(chTagsFilter, tags);

    chSkipFileTypes = NewNamed<QCheckBox>(QStringLiteral("chSkipFileTypes"), QStringLiteral("Skip file types"), this);
    form->addRow(chSkipFileTypes);
    chSkipAfterFileTypes = NewNamed<QCheckBox>(QStringLiteral("chSkipAfterFileTypes"), QStringLiteral("Skip after file types"), this);
    clFileTypes = NewNamed<QListWidget>(QStringLiteral("clFileTypes"), this);
    form->addRow(chSkipAfterFileTypes, clFileTypes);

    cbPosType = NewNamed<QComboBox>(QStringLiteral("cbPosType"), this);
    cbPosType->addItems({"Start at", "End at"});
    cbPos = NewNamed<QComboBox>(QStringLiteral("cbPos"), this);
    cbPos->setEditable(true);
    cbPos->addItems({"Intro", "Fade in"});
    auto* pos = new QHBoxLayout;
    pos->addWidget(cbPosType);
    pos->addWidget(cbPos, 1);
    pos->addWidget(new QLabel(QStringLiteral("sec"), this));
    form->addRow(QStringLiteral("Position on track"), pos);

    auto* buttons = new QHBoxLayout;
    btHelp = NewButton(this, "btHelp", QStringLiteral("?"));
    Button1 = NewButton(this, "Button1", QStringLiteral("OK"));
    Button2 = NewButton(this, "Button2", QStringLiteral("Cancel"));
    buttons->addWidget(btHelp);
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    form->addRow(buttons);
    connect(btHelp, &QPushButton::clicked, this,
            [] { ShowHelpTopic(GetHelpFileName(), QStringLiteral("::/auto-intro.htm")); });
    connect(Button1, &QPushButton::clicked, this, [this] {
        if (Accept())
            accept();
    });
    connect(Button2, &QPushButton::clicked, this, [this] { reject(); });
    for (QCheckBox* c : {chCondition, chTagsFilter, chSkipAfterFileTypes})
        connect(c, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    LoadRule();
}

void TAutoIntroRuleFrm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    if (FShown)
        return;
    FShown = true;
    const QString section = QStringLiteral("AutoIntroRule.Captions");
    TranslateForm(this, section);
    const TMemIniFile lang(GetLangFileName());
    TranslateItems(cbConditionField, lang, section, QStringLiteral("CF"));
    TranslateItems(cbConditionRule, lang, section, QStringLiteral("CR"));
    TranslateItems(cbPosType, lang, section, QStringLiteral("PR"));
    TranslateItems(cbPos, lang, section, QStringLiteral("PV"));
    TranslateItems(cbTagsType, lang, section, QStringLiteral("TagType"));
}

void TAutoIntroRuleFrm::LoadRule()
{
    clFileTypes->clear();
    const TFileTypesArray* types = MainProfile() ? MainProfile()->GetFileTypes() : nullptr;
    for (int i = 2; types && i < types->Count(); ++i) {
        auto* item = new QListWidgetItem(types->GetItem(i)->Name, clFileTypes);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    cbConditionField->setCurrentIndex(cfArtist);
    cbConditionRule->setCurrentIndex(crStarts);
    cbPosType->setCurrentIndex(ptEndAt);
    cbPos->setCurrentIndex(1);
    if (InAJ) {
        edName->setText(InAJ->Name);
        edPath->setText(InAJ->Path);
        uProbability->setValue(InAJ->Probability);
        chCondition->setChecked(InAJ->Condition);
        cbConditionField->setCurrentIndex(InAJ->CondField);
        cbConditionRule->setCurrentIndex(InAJ->CondRule);
        edConditionText->setText(InAJ->CondText);
        chTagsFilter->setChecked(InAJ->TagsFilter);
        TagsList1->SetTagsString(InAJ->TagsList);
        cbTagsType->setCurrentIndex(std::clamp(InAJ->TagsType, 0, 1));
        chSkipFileTypes->setChecked(InAJ->SkipFileTypes);
        chSkipAfterFileTypes->setChecked(InAJ->SkipAfterFileTypes);
        cbPosType->setCurrentIndex(InAJ->PosType);
        if (InAJ->PosSpecial == TAutoJingle::psIntro)
            cbPos->setCurrentIndex(0);
        else if (InAJ->PosSpecial == TAutoJingle::psFadeIn)
            cbPos->setCurrentIndex(1);
        else
            cbPos->setEditText(QString::asprintf("%.1f", InAJ->PosValue / 1000.0));
        for (int i = 0; i < clFileTypes->count(); ++i)
            if (InAJ->SkipFTList.contains(clFileTypes->item(i)->text(), Qt::CaseInsensitive))
                clFileTypes->item(i)->setCheckState(Qt::Checked);
    } else {
        const TAutoJingles* rules = ProfileRules();
        edName->setText(QStringLiteral("AutoJingle%1").arg((rules ? rules->Count() : 0) + 1));
        uProbability->setValue(100);
    }
    UpdateEnabled();
}

void TAutoIntroRuleFrm::UpdateEnabled()
{
    SetControlsEnabled({cbConditionField, cbConditionRule, edConditionText}, chCondition->isChecked());
    SetControlsEnabled({TagsList1, cbTagsType}, chTagsFilter->isChecked());
    clFileTypes->setEnabled(chSkipAfterFileTypes->isChecked());
}

bool TAutoIntroRuleFrm::Accept()
{
    if (chCondition->isChecked()) {
        const QString text = edConditionText->text();
        if (text.trimmed().isEmpty()) {
            MyMessageBox(MsgStr(50), QStringLiteral("Error"), MB_ICONWARNING);
            return false;
        }
        if (cbConditionRule->currentIndex() == crRange && text.split(QLatin1Char('-')).size() != 2) {
            MyMessageBox(MsgStr(64), QStringLiteral("Error"), MB_ICONWARNING);
            return false;
        }
    }
    TAutoJingle* r = InAJ;
    if (!r) {
        TAutoJingles* rules = ProfileRules();
        if (!rules)
            return false;
        r = rules->Add();
        InAJ = r;
    }
    r->Name = edName->text().remove(QLatin1Char(','));
    r->Path = edPath->text();
    r->Probability = uProbability->value();
    r->Condition = chCondition->isChecked();
    r->CondField = TAJConditionField(cbConditionField->currentIndex());
    r->CondRule = TAJConditionRule(cbConditionRule->currentIndex());
    r->CondText = edConditionText->text();
    r->TagsFilter = chTagsFilter->isChecked();
    r->TagsList = TagsList1->TagsString();
    r->TagsType = cbTagsType->currentIndex();
    r->SkipFileTypes = chSkipFileTypes->isChecked();
    r->SkipAfterFileTypes = chSkipAfterFileTypes->isChecked();
    QStringList checked;
    for (int i = 0; i < clFileTypes->count(); ++i)
        if (clFileTypes->item(i)->checkState() == Qt::Checked)
            checked.append(clFileTypes->item(i)->text());
    r->SkipFTList = checked;
    r->PosType = TAJPosType(cbPosType->currentIndex());
    const QString pos = cbPos->currentText();
    if (pos == cbPos->itemText(0))
        r->PosSpecial = TAutoJingle::psIntro;
    else if (pos == cbPos->itemText(1))
        r->PosSpecial = TAutoJingle::psFadeIn;
    else {
        r->PosSpecial = TAutoJingle::psNone;
        bool ok = false;
        double sec = QLocale().toDouble(pos.trimmed(), &ok);
        if (!ok)
            sec = pos.trimmed().toDouble(&ok);
        if (!ok)
            sec = 0;
        r->PosValue = int(std::lround(sec * 1000));
    }
    return true;
}

// ---------------------------------------------------------------------------

void ShowAutoIntroDialog(QWidget* AOwner)
{
    TAutoIntroFrm frm(AOwner);
    frm.exec();
}

bool EditAutoIntroRule(QWidget* AOwner, int AIndex)
{
    TAutoJingles* rules = ProfileRules();
    TAutoJingle* rule = rules && AIndex >= 0 && AIndex < rules->Count() ? rules->GetItem(AIndex) : nullptr;
    TAutoIntroRuleFrm frm(AOwner, rule);
    return frm.exec() == QDialog::Accepted;
}
