#pragma once

// The shared image collection the forms' image lists draw from, and the program's
// other pictures kept as resources. One instance, made by the program entry; the
// pictures themselves are readable without it. Main thread for the collection.
#include <QImage>
#include <QObject>
#include <QStringList>

class QIcon;

class TdmCommon : public QObject
{
public:
    explicit TdmCommon(QObject* AParent = nullptr);
    ~TdmCommon() override;

    // The 23 names of the collection, in order.
    static const QStringList& ImageNames();
    int Count() const { return int(icImages.size()); }
    int IndexOf(const QString& AName) const; // -1 when not in the collection
    QImage Image(int AIndex) const;          // null outside the collection
    QImage Image(const QString& AName) const;
    QIcon Icon(const QString& AName) const;

    // A picture of the program's resources by name ("volume_back", "volume_slider" or a
    // collection name); null when there is none.
    static QImage ResourceImage(const QString& AName);

private:
    QList<QImage> icImages;
};

// The instance while it lives, else null.
TdmCommon* dmCommon();
