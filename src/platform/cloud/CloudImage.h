#pragma once
// Fetches one picture by its web address: setting the address downloads it now (the window keeps
// painting), and the picture is decoded by our own loader. An answer that is not a picture is an
// error, not an empty or broken image.
#include <QImage>
#include <QObject>
#include <QString>

class TCloudImage : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Empty: the bitmap is emptied. Otherwise raises ECloudError when the picture cannot be had.
    void setURL(const QString &url, const QString &service = QStringLiteral("The photo service"));
    QString URL() const { return m_url; }
    QImage Bitmap;

private:
    QString m_url;
};
