// The "About" window.
#include "mainwindow/frm_about.h"

#include "foundation/qv_auxfont.h"
#include "foundation/sv_version.h"
#include "playout/frm_itemeditors.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QtGlobal>

#include <archive.h>
#include <boost/version.hpp>
#include <curl/curl.h>
#include <jack/jack.h>
#include <openssl/crypto.h>
#include <portaudio.h>
#include <sqlite3.h>
#include <taglib/taglib.h>
extern "C" {
#include <libavutil/avutil.h>
}

namespace {

// Builds the modal About window and the text of its library list. AboutLibraryLines fills a table
// of these records, asking several libraries for their version at run time and taking others from
// the headers, and turns each record into one line of text. The dialog joins the lines in a
// read-only text box under the program's name and version. An empty version is a normal case, not
// an error: the line then shows only name and licence.
struct TLibrary
{
    const char* Name;
    QString Version; // empty: not reported
    const char* Licence;
};

// BOOST_VERSION packs three numbers into one: 108300 gives 108300 / 100000 = 1, 1083 % 1000 = 83
// and 108300 % 100 = 0, so "1.83.0". It is the version of the headers the program was built with.
QString Boost()
{
    return QStringLiteral("%1.%2.%3")
        .arg(BOOST_VERSION / 100000)
        .arg(BOOST_VERSION / 100 % 1000)
        .arg(BOOST_VERSION % 100);
}

QString PortAudio()
{
    const PaVersionInfo* v = Pa_GetVersionInfo();
    // No version record gives an empty string, which drops the version from the line.
    return v ? QStringLiteral("%1.%2.%3").arg(v->versionMajor).arg(v->versionMinor).arg(v->versionSubMinor) : QString();
}

QString Jack()
{
    const char* v = jack_get_version_string();
    return v ? QString::fromLatin1(v) : QString();
}

} // namespace

QStringList AboutLibraryLines()
{
    // Name and licence point to string literals, so the records need not own them. The libarchive
    // string starts with the library's own name, which is removed so that the line does not show
    // it twice.
    const TLibrary libs[] = {
        {"Qt", QString::fromLatin1(qVersion()), "LGPL-3.0"},
        {"FFmpeg", QString::fromLatin1(av_version_info()), "LGPL-2.1-or-later"},
        {"PortAudio", PortAudio(), "MIT"},
        {"JACK", Jack(), "LGPL-2.1-or-later"},
        {"TagLib",
         QStringLiteral("%1.%2.%3").arg(TAGLIB_MAJOR_VERSION).arg(TAGLIB_MINOR_VERSION).arg(TAGLIB_PATCH_VERSION),
         "LGPL-2.1 or MPL-1.1"},
        {"SQLite", QString::fromLatin1(sqlite3_libversion()), "Public domain"},
        {"MariaDB Connector/C", QString(), "LGPL-2.1-or-later"},
        {"libcurl", QString::fromLatin1(curl_version_info(CURLVERSION_NOW)->version), "curl"},
        {"OpenSSL", QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION_STRING)), "Apache-2.0"},
        {"Boost (Asio, Beast)", Boost(), "BSL-1.0"},
        {"libarchive", QString::fromLatin1(archive_version_string()).remove(QStringLiteral("libarchive ")).trimmed(),
         "BSD-2-Clause"},
        {"FFTW", QString(), "GPL-2.0-or-later"},
        {"libebur128", QString(), "MIT"},
        {"SoundTouch", QString(), "LGPL-2.1-or-later"},
        {"lilv", QString(), "ISC"},
        {"eSpeak NG", QString(), "GPL-3.0-or-later"},
        {"FluidSynth", QString(), "LGPL-2.1-or-later"},
    };
    QStringList lines;
    // A line reads like "FFTW - GPL-2.0-or-later" when there is no version. Passing all the
    // arguments in one arg() call fills the places together, so a percent sign in a version is not
    // taken for a placeholder.
    for (const TLibrary& l : libs)
        lines << (l.Version.isEmpty()
                      ? QStringLiteral("%1 - %2").arg(QLatin1String(l.Name), QLatin1String(l.Licence))
                      : QStringLiteral("%1 %2 - %3").arg(QLatin1String(l.Name), l.Version, QLatin1String(l.Licence)));
    return lines;
}

TAboutFrm::TAboutFrm(QWidget* AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("AboutFrm"));
    setWindowTitle(QStringLiteral("About"));
    auto* l = new QVBoxLayout(this);
    lbName = new QLabel(QStringLiteral("Selvantro"), this);
    lbName->setObjectName(QStringLiteral("lbName"));
    QFont big = lbName->font();
    // Scales the default font instead of setting a fixed size: 10 points become 18.
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    lbName->setFont(big);
    lbVersion = new QLabel(QStringLiteral("Version ") + InstalledProgramVersion(), this);
    lbVersion->setObjectName(QStringLiteral("lbVersion"));
    lbCopyright = new QLabel(
        QStringLiteral("Copyright \u00A9 The Selvantro developers. Radio automation and playout for Linux."), this);
    lbCopyright->setObjectName(QStringLiteral("lbCopyright"));
    lbCopyright->setWordWrap(true);
    auto* libsCaption = new QLabel(QStringLiteral("Third-party libraries:"), this);
    tbLibraries = new QTextBrowser(this);
    tbLibraries->setObjectName(QStringLiteral("tbLibraries"));
    // Set as plain text, so nothing in a version string is read as markup.
    tbLibraries->setPlainText(AboutLibraryLines().join(u'\n'));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so this is the signal it raises.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    l->addWidget(lbName);
    l->addWidget(lbVersion);
    l->addWidget(lbCopyright);
    l->addSpacing(8);
    l->addWidget(libsCaption);
    // Stretch 1 gives the list all the spare height when the window grows.
    l->addWidget(tbLibraries, 1);
    l->addWidget(buttons);
    ApplyAuxFont(this);
    resize(520, 440);
}

void ShowAboutWindow(QWidget* AOwner)
{
    auto* frm = new TAboutFrm(AOwner);
    frm->setModal(true);
    // This must return only once the window is closed, because the dialog is deleted right after
    // it.
    RunEditorDialog(frm);
    delete frm; // freed when closed
}
