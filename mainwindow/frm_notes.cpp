// The track notes window.
#include "mainwindow/frm_notes.h"

#include "controls/qvpossave.h"
#include "foundation/ansi_codepage.h"
#include "foundation/com_settings.h"
#include "foundation/file_utils.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/qv_utils_thread.h"

#include <QCloseEvent>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

// Not an owner: SetNotesForm replaces it without freeing the former form, and the destructor
// clears it if it still points to the form going away.
TNotesFrm* GNotesForm = nullptr;

QString TxtFolder()
{
    QString d = GetDataFolder();
    if (!d.endsWith('/'))
        d += '/';
    return d + QStringLiteral("Txt/");
}

// The base name cut to AMaxBytes of UTF-8 without splitting a character.
QString CutUtf8(const QString& AText, int AMaxBytes)
{
    QString out;
    int bytes = 0;
    for (int i = 0; i < AText.size();) {
        // A surrogate pair is taken as one step of two units, so it is kept or dropped whole. With
        // 99 bytes used and a limit of 100, a two-byte character no longer fits and the loop
        // stops.
        const int len = AText[i].isHighSurrogate() && i + 1 < AText.size() ? 2 : 1;
        const int n = AText.mid(i, len).toUtf8().size();
        if (bytes + n > AMaxBytes)
            break;
        bytes += n;
        out += AText.mid(i, len);
        i += len;
    }
    return out;
}

} // namespace

TNotesFrm* NotesForm()
{
    return GNotesForm;
}

void SetNotesForm(TNotesFrm* AForm)
{
    GNotesForm = AForm;
}

// Gives the note's path for a track, or an empty string when the track is no existing file. The
// name comes from the path, so a moved or renamed track leads to another note.
QString GetCommentFileName(const QString& AFN)
{
    const QFileInfo fi(AFN);
    if (AFN.isEmpty() || !fi.exists() || fi.isDir())
        return QString();
    const QString clean = QDir::cleanPath(fi.absoluteFilePath());
    // The hash keeps tracks of the same name in different folders apart. Sixteen hex digits with
    // the cut name, "_" and ".txt" make at most 121 bytes, which fits common file name limits.
    const QByteArray hash = QCryptographicHash::hash(clean.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return TxtFolder() + CutUtf8(fi.completeBaseName(), 100) + '_' + QString::fromLatin1(hash) +
           QStringLiteral(".txt");
}

// Decides the encoding by the leading bytes and falls back to the ANSI code page without a mark.
// It throws instead of returning partial text, which an editor could later write back over the
// file.
QString ReadNoteFile(const QString& AFileName)
{
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(f.errorString().toStdString());
    const QByteArray data = f.readAll();
    // readAll returns what it got even when reading broke off, so the error state has to be asked
    // for separately.
    if (f.error() != QFileDevice::NoError)
        throw std::runtime_error(f.errorString().toStdString());
    auto utf16 = [&](QStringConverter::Encoding AEnc) {
        // The two mark bytes are not counted. A file with nothing but the mark passes and gives an
        // empty text.
        if ((data.size() - 2) % 2 != 0)
            throw std::runtime_error("The UTF-16 text has an odd number of bytes.");
        // Stateless makes an incomplete sequence at the end count as an error instead of being
        // kept for a further call.
        QStringDecoder dec(AEnc, QStringDecoder::Flag::Stateless);
        QString s = dec(data.mid(2));
        if (dec.hasError())
            throw std::runtime_error("The UTF-16 text is damaged.");
        return s;
    };
    if (data.startsWith("\xFF\xFE"))
        return utf16(QStringConverter::Utf16LE);
    if (data.startsWith("\xFE\xFF"))
        return utf16(QStringConverter::Utf16BE);
    if (data.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(data.mid(3));
    return AnsiDecode(data);
}

TNotesFrm::TNotesFrm(QWidget* AParent) : QWidget(AParent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("NotesFrm"));
    setWindowTitle(QStringLiteral("Note"));
    resize(260, 220);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(Memo1);
    PopupMenu1 = new QMenu(this);
    QAction* cut = PopupMenu1->addAction(QStringLiteral("Cut"));
    QAction* copy = PopupMenu1->addAction(QStringLiteral("Copy"));
    QAction* paste = PopupMenu1->addAction(QStringLiteral("Paste"));
    connect(cut, &QAction::triggered, Memo1, &QPlainTextEdit::cut);
    connect(copy, &QAction::triggered, Memo1, &QPlainTextEdit::copy);
    connect(paste, &QAction::triggered, Memo1, &QPlainTextEdit::paste);
    PopupMenu1->addSeparator();
    N1 = PopupMenu1->addAction(QStringLiteral("Font..."));
    N1->setObjectName(QStringLiteral("N1"));
    N3 = PopupMenu1->addAction(QStringLiteral("Do not bind to the track"));
    N3->setObjectName(QStringLiteral("N3"));
    N3->setCheckable(true);
    connect(Memo1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(Memo1->mapToGlobal(p)); });
    connect(N1, &QAction::triggered, this, [this] {
        QFont f = Memo1->font();
        bool ok = false;
        // PickFont, when set, stands in for the font dialog. On cancel ok stays false and the memo
        // keeps its font.
        if (PickFont)
            ok = PickFont(f);
        else
            f = QFontDialog::getFont(&ok, f, this);
        if (ok)
            Memo1->setFont(f);
    });
    // triggered comes from the user's choice and not from setChecked, which is why SetSimpleMode
    // sets the flag itself.
    connect(N3, &QAction::triggered, this, [this](bool AOn) { FSimpleMode = AOn; });
    connect(Memo1, &QPlainTextEdit::textChanged, this, [this] { MemoChanged(); });
    QVPosSave = new TQVPosSave(this);
    QVPosSave->SetKey(QStringLiteral("SV.NotesWindowPos"));
    TranslateForm(this, QStringLiteral("NotesFrm.Menus"));
}

TNotesFrm::~TNotesFrm()
{
    // A newer form may already be registered, and its pointer must stay.
    if (GNotesForm == this)
        GNotesForm = nullptr;
}

int64_t TNotesFrm::Now() const
{
    return Clock ? Clock() : TickCount64();
}

void TNotesFrm::SetSimpleMode(bool AValue)
{
    FSimpleMode = AValue;
    N3->setChecked(AValue);
}

void TNotesFrm::ApplyProfile(const QFont& AFont, const QString& APosFile)
{
    Memo1->setFont(AFont);
    QVPosSave->SetIniFileName(APosFile);
}

// Only notes the wish; the switch runs once from the event loop. If A, B and C are set in quick
// succession, only C is loaded. In simple mode the call is ignored, so the present note stays
// bound.
void TNotesFrm::SetTxFile(const QString& AValue)
{
    if (FSimpleMode)
        return;
    FNewTxFile = AValue;
    if (FSwitchQueued)
        return;
    FSwitchQueued = true;
    // With this as context the call is dropped if the form is destroyed first.
    QTimer::singleShot(0, this, [this] {
        FSwitchQueued = false;
        SwitchNote();
    });
}

// Saves the old note, binds the new one, then shows its text or clears and closes. A note file
// that does not exist yet still stays bound, so text typed after reopening creates it.
void TNotesFrm::SwitchNote()
{
    // 1.-2.
    SaveNote();
    // Must follow SaveNote, which writes to FTxFile; the other way round the old text would land
    // in the new track's file.
    FTxFile = FNewTxFile;
    LastNotesAutoSave = Now();
    // Filling the memo would otherwise fire textChanged and run the autosave check on text nobody
    // typed.
    const QSignalBlocker block(Memo1);
    if (!FTxFile.isEmpty() && QFileInfo::exists(FTxFile)) {
        // 3.
        try {
            QString text = ReadNoteFile(FTxFile);
            // The memo works with single line feeds; SaveNote puts the CR LF pairs back.
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            Memo1->setPlainText(text);
            Memo1->document()->setModified(false);
            show();
        } catch (const std::exception& e) {
            // 5. Unbound from the file that could not be read: nothing is written to it.
            FTxFile.clear();
            Memo1->clear();
            Memo1->document()->setModified(false);
            MyMessageBox(QStringLiteral("Error loading notes file: ") + QString::fromUtf8(e.what()),
                         QStringLiteral("Error"), MB_ICONERROR);
        }
        return;
    }
    // 4.
    Memo1->clear();
    Memo1->document()->setModified(false);
    close();
}

// Does nothing for an unbound or unchanged memo. An emptied note removes its file, so the next
// switch to that track finds none and closes the window.
void TNotesFrm::SaveNote()
{
    if (FTxFile.isEmpty() || !Memo1->document()->isModified())
        return;
    try {
        QDir().mkpath(TxtFolder());
        const QString text = Memo1->toPlainText();
        if (text.isEmpty()) {
            QFile::remove(FTxFile);
        } else {
            QByteArray data("\xFF\xFE", 2);
            QString crlf = text;
            crlf.replace('\n', QStringLiteral("\r\n"));
            data.append(reinterpret_cast<const char*>(crlf.utf16()), crlf.size() * 2);
            WriteFileAtomic(FTxFile, data);
        }
        // Reached only when nothing was thrown, so after a failed write the text still counts as
        // changed and the next save tries again.
        Memo1->document()->setModified(false);
    } catch (const std::exception& e) {
        MyMessageBox(QStringLiteral("Error saving notes: ") + QString::fromUtf8(e.what()), QStringLiteral("Error"),
                     MB_ICONERROR);
    }
}

// Saves while typing, at most once in ten seconds: after a save at 5000 ms, a change at 15000 does
// not save but one at 15001 does. Later changes wait for SwitchNote or the close.
void TNotesFrm::MemoChanged()
{
    const int64_t now = Now();
    if (now - LastNotesAutoSave > 10000) {
        // Set before saving, so a failing save shows its message once per interval and not at
        // every key.
        LastNotesAutoSave = now;
        SaveNote();
    }
}

void TNotesFrm::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    const QRect area = PlaylistAreaRect ? PlaylistAreaRect() : QRect();
    // right() is the last column inside the area, hence the + 1: with right 799 and a frame 260
    // wide the window starts at 540 and ends at 799.
    if (area.isValid())
        move(area.right() - frameGeometry().width() + 1, area.top());
    else
        move(10, 10);
    // Runs after the default placing so that a stored position can replace it; the screen check
    // comes last because it has to judge the final place.
    QVPosSave->RestorePos();
    CenterFormIfOffscreen(this);
}

void TNotesFrm::closeEvent(QCloseEvent* AEvent)
{
    // SwitchNote's own close comes with the modified flag cleared, so this saves only when the
    // user closes the window on changed text.
    SaveNote();
    QVPosSave->SavePos();
    QWidget::closeEvent(AEvent);
}

void TNotesFrm::keyPressEvent(QKeyEvent* AEvent)
{
    if (AEvent->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(AEvent);
}
