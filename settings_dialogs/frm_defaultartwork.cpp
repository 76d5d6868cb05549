// "Default artwork" window.
#include "settings_dialogs/frm_defaultartwork.h"

#include "settings_dialogs/frm_settings.h"

#include "controls/qv_picture.h"
#include "foundation/com_settings.h"
#include "foundation/file_utils.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_thread.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Keeps one picture file in the data folder and shows a small preview of it in a dialog. The
// stored file is the only state: ChangeTo reads a chosen picture, scales it to PNG and writes it
// there, ClearClick deletes it after a question, and both then call UpdatePreview, which reads the
// file from disk again. Message boxes and the file picker go through the settings dialog's hooks.
constexpr int PreviewSize = 200;
constexpr int ArtworkSize = 1024;
} // namespace

QString DefaultArtworkFileName()
{
    return GetDataFolder() + QStringLiteral("nocover.png");
}

TDefaultArtworkFrm::TDefaultArtworkFrm(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("DefaultArtworkFrm"));
    setWindowTitle(QStringLiteral("Default artwork"));
    imgPreview = new QLabel(this);
    imgPreview->setObjectName(QStringLiteral("imgPreview"));
    imgPreview->setFixedSize(PreviewSize, PreviewSize);
    imgPreview->setFrameShape(QFrame::StyledPanel);
    imgPreview->setAlignment(Qt::AlignCenter);
    btnChange = new QPushButton(QStringLiteral("Change..."), this);
    btnChange->setObjectName(QStringLiteral("btnChange"));
    btnClear = new QPushButton(QStringLiteral("Clear"), this);
    btnClear->setObjectName(QStringLiteral("btnClear"));
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(btnChange);
    buttons->addWidget(btnClear);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    auto* lay = new QHBoxLayout(this);
    lay->addWidget(imgPreview);
    lay->addLayout(buttons);
    connect(btnChange, &QPushButton::clicked, this, &TDefaultArtworkFrm::ChangeClick);
    connect(btnClear, &QPushButton::clicked, this, &TDefaultArtworkFrm::ClearClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    TranslateForm(this, QStringLiteral("DefaultArtwork.Captions"));
    ApplyAuxFont(this);
    UpdatePreview();
}

// Scales the stored file anew on each call and holds no copy of it. A file that cannot be opened,
// such as one just deleted, leaves an empty preview and no message.
void TDefaultArtworkFrm::UpdatePreview()
{
    QFile f(DefaultArtworkFileName());
    if (!f.open(QIODevice::ReadOnly)) {
        imgPreview->clear();
        return;
    }
    const QByteArray data = f.readAll();
    const QByteArray png = ResizeImageToPngStream(&data, PreviewSize);
    QPixmap pm;
    if (png.isEmpty() || !pm.loadFromData(png, "PNG"))
        imgPreview->clear();
    else
        imgPreview->setPixmap(pm);
}

bool TDefaultArtworkFrm::ChangeTo(const QString& AFile)
{
    TSettingsDialogHooks& h = SettingsDialogHooks();
    QFile f(AFile);
    if (!f.open(QIODevice::ReadOnly)) {
        // Both values go into one arg call, so a "%2" inside the file name is not taken for the
        // error text's place.
        h.MessageBox(QStringLiteral("Cannot open file \"%1\". %2").arg(AFile, f.errorString()), QStringLiteral("Error"),
                     MB_OK | MB_ICONERROR);
        return false;
    }
    const QByteArray data = f.readAll();
    const QByteArray png = ResizeImageToPngStream(&data, ArtworkSize);
    // Tested before the write, so an unreadable choice leaves the stored picture as it was.
    if (png.isEmpty()) {
        h.MessageBox(QStringLiteral("\"%1\" is not a picture that can be read.").arg(AFile), QStringLiteral("Error"),
                     MB_OK | MB_ICONERROR);
        return false;
    }
    try {
        // A failed write arrives as an exception; it is caught here, shown to the user and turned
        // into the false result.
        WriteFileAtomic(DefaultArtworkFileName(), png);
    } catch (const std::exception& e) {
        h.MessageBox(QString::fromUtf8(e.what()), QStringLiteral("Error"), MB_OK | MB_ICONERROR);
        return false;
    }
    UpdatePreview();
    return true;
}

void TDefaultArtworkFrm::ChangeClick()
{
    const QString file = SettingsDialogHooks().PictureFileDialog(this);
    // An empty name means that no file was chosen, so nothing changes.
    if (!file.isEmpty())
        ChangeTo(file);
}

void TDefaultArtworkFrm::ClearClick()
{
    if (SettingsDialogHooks().MessageBox(MsgStr(31), QStringLiteral("Delete"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    QFile::remove(DefaultArtworkFileName());
    UpdatePreview();
}
