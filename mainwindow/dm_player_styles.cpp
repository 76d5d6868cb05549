// Transport button styles.
#include "mainwindow/dm_player_styles.h"

#include "controls/qvbutton.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/inifiles.h"
#include "foundation/qv_utils_forms.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <cmath>

namespace {

constexpr int kMaxStyleValue = 1000; // style.ini's pixels and percents

bool IsModeButton(const QString& AName)
{
    return AName == u"break" || AName == u"shuffle" || AName == u"repeat" || AName == u"repeatlist";
}
} // namespace

QStringList TransportPictureNames()
{
    return {"play", "pause", "stop", "next", "prev", "break", "repeat", "shuffle", "repeatlist"};
}

TButtonStyleLoader::TButtonStyleLoader(int APPI) : FPPI(APPI) {}

int TButtonStyleLoader::Scale(int AValue) const
{
    const int ppi = FPPI > 0 ? FPPI : GetCurrentMonitorPPI();
    return int(std::lround(double(AValue) * ppi / 96.0));
}

void TButtonStyleLoader::Init(const QString& AStyleName)
{
    QString style = AStyleName;
    if (style.isEmpty() && MainProfile())
        style = MainProfile()->PlaybackButtonStyle;
    const QString styles = GetDataFolder() + QStringLiteral("Style/");
    LDir = styles + style + QLatin1Char('/');
    if (style.isEmpty() || !QFileInfo(LDir).isDir())
        LDir = styles + QStringLiteral("Minimal/");
    FShiftCaption = true;
    {
        TMemIniFile ini(LDir + QStringLiteral("style.ini"));
        const QString s = QStringLiteral("Style");
        // Pixels and percents of a user's file: a value out of range is read as the default,
        // so that a layout's sums stay far from overflow.
        auto number = [&](const char* AKey, int ADefault, int AMin) {
            const int v = ini.ReadInteger(s, QLatin1String(AKey), ADefault);
            return v >= AMin && v <= kMaxStyleValue ? v : ADefault;
        };
        FSpacing = number("ButtonSpacing", 1, -kMaxStyleValue);
        FShiftCaption = ini.ReadBool(s, QStringLiteral("ShiftCaption"), true);
        FDefaultSize = number("DefaultSize", -1, -1);
        FPlaySize = number("PlaySize", -1, -1);
        FCenterAlign = ini.ReadBool(s, QStringLiteral("CenterAlign"), false);
        FScaleModeBtn = number("ScaleModeBtn", 100, 0);
        FModeBtnSpacing = number("ModeBtnSpacing", 1, -kMaxStyleValue);
    }
    const int ppi = FPPI > 0 ? FPPI : GetCurrentMonitorPPI();
    DoubleSizeImg = false;
    if (ppi / 96.0 > 1.5 && QFileInfo(LDir + QStringLiteral("2x")).isDir()) {
        LDir += QStringLiteral("2x/");
        DoubleSizeImg = true;
    }
    if (FPlaySize == -1)
        FPlaySize = FDefaultSize;
    FSpacing = Scale(FSpacing);
}

bool TButtonStyleLoader::LoadImage(QImage& APicture, const QString& AFile) const
{
    const QString path = LDir + AFile;
    if (!QFileInfo(path).isFile())
        return false;
    QImage img(path);
    if (img.isNull())
        return false;
    APicture = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return true;
}

void TButtonStyleLoader::LoadImages(const QList<TQVButton*>& AButtons, const QStringList& ANames)
{
    for (int i = 0; i < AButtons.size() && i < ANames.size(); ++i) {
        TQVButton* b = AButtons[i];
        const QString& n = ANames[i];
        QImage img;
        if (LoadImage(img, n + QStringLiteral(".png")))
            b->SetImg_Normal(img);
        if (LoadImage(img, n + QStringLiteral("_1.png")))
            b->SetImg_Over(img);
        if (LoadImage(img, n + QStringLiteral("_2.png")))
            b->SetImg_DownAndOver(img);
        if (b->CheckButton() && LoadImage(img, n + QStringLiteral("_3.png")))
            b->SetImg_Down(img);
        b->SetShiftCaption(FShiftCaption);
        b->update();
    }
}

QSize TButtonStyleLoader::PictureSize(const TQVButton* AButton) const
{
    const QImage& img = AButton->Img_Normal();
    int w = Scale(img.width()), h = Scale(img.height());
    if (DoubleSizeImg) {
        w /= 2;
        h /= 2;
    }
    return QSize(w, h);
}

int TButtonStyleLoader::AlignLeft(int ALeftPos, int AMiddle, const QStringList& ANames,
                                  const QList<TQVButton*>& AButtons) const
{
    int pos = ALeftPos;
    for (int i = 0; i < AButtons.size() && i < ANames.size(); ++i) {
        TQVButton* b = AButtons[i];
        const int size = ANames[i] == u"play" ? FPlaySize : FDefaultSize;
        const QSize s = size == -1 ? PictureSize(b) : QSize(Scale(size), Scale(size));
        b->setGeometry(pos, AMiddle - s.height() / 2, s.width(), s.height());
        pos += s.width() + FSpacing;
    }
    return pos;
}

int TButtonStyleLoader::AlignCenter(const QRect& ARect, const QList<TQVButton*>& AButtons, bool AFromLeft,
                                    bool AKeepSizes, const QStringList& ANames) const
{
    const int n = std::min(AButtons.size(), ANames.size());
    QList<QSize> sizes;
    for (int i = 0; i < n; ++i) {
        QSize s = AButtons[i]->size();
        if (!AKeepSizes) {
            s = PictureSize(AButtons[i]);
            if (IsModeButton(ANames[i]))
                s = QSize(int(std::lround(s.width() * FScaleModeBtn / 100.0)),
                          int(std::lround(s.height() * FScaleModeBtn / 100.0)));
        }
        sizes << s;
    }
    int total = 0;
    for (const QSize& s : sizes)
        total += s.width();
    const int spacing = Scale(FModeBtnSpacing);
    int pos = AFromLeft ? ARect.left() : ARect.width() / 2 - total / 2;
    for (int i = 0; i < n; ++i) {
        if (ANames[i] == u"repeat" || ANames[i] == u"repeatlist")
            pos += spacing;
        const QSize& s = sizes[i];
        AButtons[i]->setGeometry(pos, ARect.top() + (ARect.height() - s.height()) / 2, s.width(), s.height());
        pos += s.width();
        if (ANames[i] == u"break" || ANames[i] == u"shuffle")
            pos += spacing;
    }
    return 0;
}
