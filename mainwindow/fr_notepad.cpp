// The notepad pane.
#include "mainwindow/fr_notepad.h"

#include "foundation/com_collections.h"
#include "foundation/file_utils.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_report.h"
#include "mainwindow/frm_notes.h"
#include "mainwindow/rtf_subset.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QLayout>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The limit is 16777216 bytes. Both users compare with '>', so a file of exactly that size is
// still accepted.
constexpr qint64 KMaxTextFile = 16 * 1024 * 1024;

// A layout that flows its items into rows, wrapping at the right edge.
class TFlowLayout : public QLayout
{
public:
    explicit TFlowLayout(QWidget* AParent) : QLayout(AParent) { setContentsMargins(2, 2, 2, 2); }
    // A layout owns its items, and QLayout leaves deleting them to the subclass. The widgets
    // inside belong to their parent widget and are not deleted here.
    ~TFlowLayout() override
    {
        while (QLayoutItem* i = takeAt(0))
            delete i;
    }
    void addItem(QLayoutItem* AItem) override { FItems.append(AItem); }
    int count() const override { return int(FItems.size()); }
    // value() gives a null pointer for an index out of range, which is how Qt code walking a
    // layout finds its end.
    QLayoutItem* itemAt(int i) const override { return FItems.value(i); }
    // The range check also ends the destructor's loop, which takes item 0 until nothing is left.
    QLayoutItem* takeAt(int i) override { return i >= 0 && i < FItems.size() ? FItems.takeAt(i) : nullptr; }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // A trial run of Flow that moves nothing. The parent layout uses the answer to give the
    // toolbar more height as the pane gets narrower.
    int heightForWidth(int w) const override { return Flow(QRect(0, 0, w, 0), false); }
    QSize sizeHint() const override { return minimumSize(); }
    // Large enough for the widest and the tallest single item, not for a whole row, so the pane
    // can shrink until the buttons stack. Items of 26 by 24 and 56 by 20 with margins of 2 give 60
    // by 28.
    QSize minimumSize() const override
    {
        QSize s;
        for (QLayoutItem* i : FItems)
            s = s.expandedTo(i->minimumSize());
        const QMargins m = contentsMargins();
        return s + QSize(m.left() + m.right(), m.top() + m.bottom());
    }
    void setGeometry(const QRect& r) override
    {
        QLayout::setGeometry(r);
        Flow(r, true);
    }

private:
    // Walks the items left to right and returns the height used, moving them only if APlace is
    // set. Measuring and placing share this code so that they cannot disagree. At width 100 with
    // margins of 2, three items of 40 by 24 go to x 2, x 44 and, after a wrap, x 2 at y 28; the
    // height is 28 + 24 + 2 = 54.
    int Flow(const QRect& r, bool APlace) const
    {
        const QMargins m = contentsMargins();
        const QRect area = r.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
        int x = area.x(), y = area.y(), line = 0;
        for (QLayoutItem* i : FItems) {
            const QSize s = i->sizeHint();
            // QRect::right() is one less than the true edge, hence the + 1. The test on line keeps
            // an item that is too wide from wrapping when it is first in its row, which would only
            // add an empty row.
            if (x + s.width() > area.right() + 1 && line > 0) {
                x = area.x();
                y += line + 2;
                line = 0;
            }
            if (APlace)
                i->setGeometry(QRect(QPoint(x, y), s));
            x += s.width() + 2;
            // A row is as high as its tallest item, and the next row starts 2 pixels below that.
            line = std::max(line, s.height());
        }
        return y + line - r.y() + m.bottom();
    }
    QList<QLayoutItem*> FItems;
};

} // namespace

// One function object shared by all notepads. Assigning to the returned reference replaces the
// system dialog behind btOpen; an empty result counts as cancelled.
std::function<QString(QWidget*)>& TNotepadFr::OpenDialog()
{
    static std::function<QString(QWidget*)> d;
    return d;
}

// Works like OpenDialog, but the second argument also carries the chosen format back: 2 means
// plain text, and SaveFile treats other values as RTF.
std::function<QString(QWidget*, int&)>& TNotepadFr::SaveDialog()
{
    static std::function<QString(QWidget*, int&)> d;
    return d;
}

TNotepadFr::TNotepadFr(QWidget* AParent) : QWidget(AParent)
{
    MarkAsFrame(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* flow = new TFlowLayout(Panel1);
    // Each call also appends the button to the flow, so the order of the calls and of the
    // addWidget lines for the combo boxes is the order on the toolbar.
    auto button = [&](const char* AName, const QString& AText, const QString& AHint, bool ACheckable) {
        auto* b = new QToolButton(Panel1);
        b->setObjectName(QString::fromLatin1(AName));
        b->setText(AText);
        b->setToolTip(AHint);
        b->setCheckable(ACheckable);
        b->setAutoRaise(true);
        b->setMinimumSize(26, 24);
        flow->addWidget(b);
        return b;
    };
    btSave = button("btSave", QStringLiteral("Save"), QStringLiteral("Save"), false);
    btOpen = button("btOpen", QStringLiteral("Open"), QStringLiteral("Open"), false);
    btBold = button("btBold", QStringLiteral("B"), QStringLiteral("Bold"), true);
    QFont f = btBold->font();
    f.setBold(true);
    btBold->setFont(f);
    btItalic = button("btItalic", QStringLiteral("I"), QStringLiteral("Italic"), true);
    f = btItalic->font();
    f.setItalic(true);
    btItalic->setFont(f);
    btUnderline = button("btUnderline", QStringLiteral("U"), QStringLiteral("Underline"), true);
    f = btUnderline->font();
    f.setUnderline(true);
    btUnderline->setFont(f);
    btBullets = button("btBullets", QString(QChar(0x2022)), QStringLiteral("Bullets"), true);
    cbFont = new QFontComboBox(Panel1);
    cbFont->setObjectName(QStringLiteral("cbFont"));
    cbFont->setMaximumWidth(160);
    flow->addWidget(cbFont);
    cbFontSize = new QComboBox(Panel1);
    cbFontSize->setObjectName(QStringLiteral("cbFontSize"));
    cbFontSize->setEditable(true);
    for (int s : {6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26})
        cbFontSize->addItem(QString::number(s));
    cbFontSize->setMaximumWidth(56);
    flow->addWidget(cbFontSize);
    btLeft = button("btLeft", QStringLiteral("Left"), QStringLiteral("Align left"), false);
    btCenter = button("btCenter", QStringLiteral("Center"), QStringLiteral("Center"), false);
    btRight = button("btRight", QStringLiteral("Right"), QStringLiteral("Align right"), false);
    layout->addWidget(Panel1);
    RichEdit1 = new QTextEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setTabChangesFocus(false);
    RichEdit1->setAcceptRichText(true);
    // With this policy the editor emits customContextMenuRequested instead of opening its own
    // standard menu.
    RichEdit1->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter is there for palette changes, after which eventFilter recolours the text.
    RichEdit1->installEventFilter(this);
    layout->addWidget(RichEdit1, 1);

    PopupMenu1 = new QMenu(this);
    miUndo = PopupMenu1->addAction(QStringLiteral("Undo"), RichEdit1, &QTextEdit::undo);
    PopupMenu1->addSeparator();
    miCut = PopupMenu1->addAction(QStringLiteral("Cut"), RichEdit1, &QTextEdit::cut);
    miCopy = PopupMenu1->addAction(QStringLiteral("Copy"), RichEdit1, &QTextEdit::copy);
    miPaste = PopupMenu1->addAction(QStringLiteral("Paste"), RichEdit1, &QTextEdit::paste);
    // QTextEdit has no slot for deleting the selection. textCursor() returns a copy, but removing
    // text through it still edits the document.
    miDelete = PopupMenu1->addAction(QStringLiteral("Delete"), this,
                                     [this] { RichEdit1->textCursor().removeSelectedText(); });
    PopupMenu1->addSeparator();
    miSelectAll = PopupMenu1->addAction(QStringLiteral("Select All"), RichEdit1, &QTextEdit::selectAll);
    connect(RichEdit1, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // The enabled states are worked out just before each showing, as selection and clipboard
        // can change at any time in between.
        UpdatePopup();
        PopupMenu1->popup(RichEdit1->mapToGlobal(p));
    });

    // The change goes into an empty format, so merging touches that one property and leaves the
    // rest: making mixed text bold keeps its fonts and sizes. Without a selection it applies to
    // what is typed next.
    auto charFormat = [this](const std::function<void(QTextCharFormat&)>& AChange) {
        QTextCharFormat f;
        AChange(f);
        RichEdit1->mergeCurrentCharFormat(f);
    };
    // The handlers capture by value because charFormat is local to this constructor and would be
    // gone by the time a button is clicked.
    connect(btBold, &QToolButton::clicked, this,
            [=](bool on) { charFormat([on](QTextCharFormat& f) { f.setFontWeight(on ? QFont::Bold : QFont::Normal); }); });
    connect(btItalic, &QToolButton::clicked, this,
            [=](bool on) { charFormat([on](QTextCharFormat& f) { f.setFontItalic(on); }); });
    connect(btUnderline, &QToolButton::clicked, this,
            [=](bool on) { charFormat([on](QTextCharFormat& f) { f.setFontUnderline(on); }); });
    connect(btBullets, &QToolButton::clicked, this, [this] { ToggleBullets(); });
    connect(btLeft, &QToolButton::clicked, this, [this] { SetAlignment(Qt::AlignLeft); });
    connect(btCenter, &QToolButton::clicked, this, [this] { SetAlignment(Qt::AlignHCenter); });
    connect(btRight, &QToolButton::clicked, this, [this] { SetAlignment(Qt::AlignRight); });
    connect(cbFont, &QFontComboBox::currentFontChanged, this, [=](const QFont& AFont) {
        charFormat([&](QTextCharFormat& f) { f.setFontFamilies({AFont.family()}); });
    });
    connect(cbFontSize, &QComboBox::textActivated, this, [this](const QString& t) { ApplySize(t); });
    // Moving the caret updates the buttons. setChecked does not emit clicked, the signal the
    // handlers above use, so this does not write the format back into the text.
    connect(RichEdit1, &QTextEdit::currentCharFormatChanged, this, [this](const QTextCharFormat& f) {
        btBold->setChecked(f.fontWeight() >= QFont::Bold);
        btItalic->setChecked(f.fontItalic());
        btUnderline->setChecked(f.fontUnderline());
    });
    connect(btOpen, &QToolButton::clicked, this, [this] {
        const QString fn = OpenDialog() ? OpenDialog()(this)
                                        : QFileDialog::getOpenFileName(this, QString(), QString(),
                                                                       QStringLiteral("Rich Text (RTF), TXT (*.rtf *.txt);;Any file (*)"));
        if (!fn.isEmpty())
            OpenFile(fn);
    });
    connect(btSave, &QToolButton::clicked, this, [this] {
        int filter = 1;
        QString fn;
        if (SaveDialog()) {
            fn = SaveDialog()(this, filter);
        } else {
            // The system dialog reports the format as the filter text picked by the user, so the
            // prefix "TXT" here must match the filter string passed to it.
            QString selected;
            fn = QFileDialog::getSaveFileName(this, QString(), QString(), QStringLiteral("RTF (*.rtf);;TXT (*.txt)"),
                                              &selected);
            filter = selected.startsWith(QLatin1String("TXT")) ? 2 : 1;
        }
        if (!fn.isEmpty())
            SaveFile(fn, filter);
    });
}

void TNotepadFr::Init()
{
    TranslateForm(this, QStringLiteral("Notepad.Captions"));
    // cbFont emits currentFontChanged for changes made from code as well. Without the blocker,
    // setting the initial font would run the handler and put a font family into the text format.
    const QSignalBlocker b1(cbFont), b2(cbFontSize);
    cbFont->setCurrentFont(RichEdit1->font());
    const int i = cbFontSize->findText(QString::number(RichEdit1->font().pointSize()));
    // A font size missing from the list leaves the box as it is.
    if (i >= 0)
        cbFontSize->setCurrentIndex(i);
}

void TNotepadFr::ApplySize(const QString& AText)
{
    bool ok = false;
    const int size = AText.trimmed().toInt(&ok);
    QTextCharFormat f;
    // The size box accepts free text, so anything that is not a positive whole number falls back
    // to 10: "12" gives 12, while "0", "abc" and "10.5" give 10.
    f.setFontPointSize(ok && size > 0 ? size : 10);
    RichEdit1->mergeCurrentCharFormat(f);
}

// The block at the caret decides the direction. If it is in a list, the selected blocks leave that
// list; otherwise a new list is made from the current or selected blocks.
void TNotepadFr::ToggleBullets()
{
    QTextCursor c = RichEdit1->textCursor();
    if (QTextList* l = c.currentList()) {
        // Without a selection start and end are equal, so the loop below handles just the caret's
        // block.
        const int first = c.document()->findBlock(c.selectionStart()).blockNumber();
        const int last = c.document()->findBlock(c.selectionEnd()).blockNumber();
        for (int n = first; n <= last; ++n) {
            QTextBlock b = c.document()->findBlockByNumber(n);
            // A selection can reach into another list or plain text, and l should only be asked to
            // remove blocks of its own.
            if (b.textList() == l)
                l->remove(b);
            // The format must be read after the removal. A copy taken earlier would still tie the
            // block to the list, and setBlockFormat would put it back. Leaving a list also passes
            // the list's indent to the block, which is why it is reset to 0.
            QTextBlockFormat bf = b.blockFormat();
            bf.setIndent(0);
            QTextCursor(b).setBlockFormat(bf);
        }
    } else {
        c.createList(QTextListFormat::ListDisc);
    }
}

void TNotepadFr::SetAlignment(Qt::Alignment AAlign)
{
    RichEdit1->setAlignment(AAlign);
}

// Replaces the whole note with RTF or plain text, depending on what IsRtf finds in it, and leaves
// a document that counts as unedited.
void TNotepadFr::SetText(const QString& AText)
{
    RichEdit1->setUpdatesEnabled(false);
    const QByteArray bytes = AText.toUtf8();
    if (IsRtf(bytes))
        ReadRtf(AText.toLatin1(), RichEdit1->document());
    else
        RichEdit1->setPlainText(AText);
    QTextCursor c(RichEdit1->document());
    c.select(QTextCursor::Document);
    QTextCharFormat f;
    // The text gets an explicit colour, which no longer follows the palette by itself. FTextColor
    // remembers it so that eventFilter can pick out this text when the theme changes.
    FTextColor = RichEdit1->palette().color(QPalette::Active, QPalette::Text);
    f.setForeground(FTextColor);
    c.mergeCharFormat(f);
    RichEdit1->moveCursor(QTextCursor::Start);
    // These resets must follow the recolouring, which itself counts as an edit. Otherwise Undo
    // could take back the loading, and SaveSettings would rewrite a note nobody touched.
    RichEdit1->document()->clearUndoRedoStacks();
    RichEdit1->document()->setModified(false);
    RichEdit1->setUpdatesEnabled(true);
}

bool TNotepadFr::eventFilter(QObject* AObj, QEvent* AEvent)
{
    // FTextColor stays invalid until SetText has run for the first time, and before that there is
    // no known colour to replace.
    if (AObj == RichEdit1 && AEvent->type() == QEvent::PaletteChange && FTextColor.isValid()) {
        const QColor now = RichEdit1->palette().color(QPalette::Active, QPalette::Text);
        if (now != FTextColor) {
            // Text in another colour was coloured by the user and keeps it.
            QTextDocument* doc = RichEdit1->document();
            // A theme change is not an edit by the user. The flag is put back afterwards so that
            // SaveSettings can still return an untouched note as it was loaded.
            const bool modified = doc->isModified();
            QList<std::pair<int, int>> runs; // gathered first: recolouring merges fragments
            for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
                for (auto it = b.begin(); !it.atEnd(); ++it)
                    if (const QTextFragment frag = it.fragment();
                        frag.isValid() && frag.charFormat().foreground().color() == FTextColor)
                        runs.append({frag.position(), frag.length()});
            QTextCursor c(doc);
            QTextCharFormat f;
            f.setForeground(now);
            // The block groups all runs into a single undo step. The gathered positions stay valid
            // throughout, because only formats change and no characters move.
            c.beginEditBlock();
            for (const auto& [at, length] : runs) {
                c.setPosition(at);
                c.setPosition(at + length, QTextCursor::KeepAnchor);
                c.mergeCharFormat(f);
            }
            c.endEditBlock();
            doc->setModified(modified);
            // The next palette change has to look for the colour just applied, not the one before
            // it.
            FTextColor = now;
        }
    }
    return QWidget::eventFilter(AObj, AEvent);
}

// FLoadedContents keeps the stored string exactly as it came, for SaveSettings to hand back if
// nothing is edited. Without a tab the note is empty.
void TNotepadFr::LoadSettings()
{
    FLoadedContents = Tab ? Tab->NotepadContents : QString();
    SetText(FLoadedContents);
}

// Edited notes are stored as RTF with one character per byte through fromLatin1. SetText reverses
// this with toLatin1 when it loads them.
void TNotepadFr::SaveSettings()
{
    if (!Tab)
        return;
    // An untouched note goes back as it came, so nothing the reader drops is lost.
    Tab->NotepadContents =
        RichEdit1->document()->isModified() ? QString::fromLatin1(WriteRtf(RichEdit1->document())) : FLoadedContents;
}

// AFN may be a path or the note text itself. Anything that does not name an existing file is shown
// as text.
void TNotepadFr::LoadTextOrFile(const QString& AFN)
{
    const QFileInfo fi(AFN);
    if (!fi.isFile()) {
        SetText(AFN);
        return;
    }
    // The permission check gets the absolute path, so a relative name is judged by where it
    // points. A refusal here, or by the size check below, is logged and leaves the current note in
    // place.
    if (!IsPathAllowed(fi.absoluteFilePath(), false)) {
        LogEvent(QStringLiteral("Notepad: the file %1 may not be read").arg(AFN), rtError);
        return;
    }
    if (fi.size() > KMaxTextFile) {
        LogEvent(QStringLiteral("Notepad: the file %1 is larger than 16 MiB").arg(AFN), rtError);
        return;
    }
    try {
        SetText(ReadNoteFile(AFN));
    } catch (const std::exception&) {
        // A file that passed the checks but cannot be read gives an empty note without a message
        // box, unlike OpenFile, which reports the error to the user.
        SetText(QString());
    }
}

bool TNotepadFr::OpenFile(const QString& AFileName)
{
    QFile f(AFileName);
    // The size is checked only once the file is open, and before any of it is read. isOpen() in
    // the message below then tells the two failures apart: true means too large, false means the
    // system's error text is used.
    if (!f.open(QIODevice::ReadOnly) || f.size() > KMaxTextFile) {
        MyMessageBox(QStringLiteral("Unable to open file %1 (%2)")
                         .arg(AFileName, f.isOpen() ? QStringLiteral("larger than 16 MiB") : f.errorString()),
                     QStringLiteral("Error"), MB_ICONERROR);
        return false;
    }
    const QByteArray data = f.readAll();
    // RTF is parsed from the raw bytes already read. Plain text is read again through
    // ReadNoteFile, and if that throws, setPlainText is never reached and the old note stays.
    if (IsRtf(data)) {
        ReadRtf(data, RichEdit1->document());
    } else {
        try {
            RichEdit1->setPlainText(ReadNoteFile(AFileName));
        } catch (const std::exception& e) {
            MyMessageBox(QStringLiteral("Unable to open file %1 (%2)").arg(AFileName, QString::fromUtf8(e.what())),
                         QStringLiteral("Error"), MB_ICONERROR);
            return false;
        }
    }
    // Loading plain text clears the modified flag. It is set here because an opened file replaces
    // the tab's note, and SaveSettings would otherwise write back the contents loaded earlier.
    RichEdit1->document()->setModified(true);
    return true;
}

bool TNotepadFr::SaveFile(const QString& AFileName, int AFilterIndex)
{
    QString fn = AFileName;
    // An extension is added only when the name has none: "list" becomes "list.txt" for filter 2
    // and "list.rtf" otherwise. The filter alone decides the format written, not the extension.
    if (QFileInfo(fn).suffix().isEmpty())
        fn += AFilterIndex == 2 ? QStringLiteral(".txt") : QStringLiteral(".rtf");
    try {
        // Plain text is written as UTF-8 with a byte order mark and Windows line ends. The line
        // ends are replaced before encoding, so "a", newline, "b" becomes 3 + 4 = 7 bytes.
        if (AFilterIndex == 2)
            WriteFileAtomic(fn, "\xEF\xBB\xBF" + RichEdit1->toPlainText().replace('\n', "\r\n").toUtf8());
        else
            WriteFileAtomic(fn, WriteRtf(RichEdit1->document()));
        return true;
    } catch (const std::exception& e) {
        // The message shows fn, which includes any added extension, so the user sees the name that
        // was really tried.
        MyMessageBox(QStringLiteral("Unable to save file %1 (%2)").arg(fn, QString::fromUtf8(e.what())),
                     QStringLiteral("Error"), MB_ICONERROR);
        return false;
    }
}

void TNotepadFr::UpdatePopup()
{
    // Cut, Copy and Delete all depend on a selection. Select All is left enabled throughout.
    const bool sel = RichEdit1->textCursor().hasSelection();
    miUndo->setEnabled(RichEdit1->document()->isUndoAvailable());
    miCut->setEnabled(sel);
    miCopy->setEnabled(sel);
    miDelete->setEnabled(sel);
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    // The clipboard may offer no data at all, hence the null test. Paste needs text, so a
    // clipboard holding just a picture leaves it disabled.
    miPaste->setEnabled(mime && mime->hasText());
}
