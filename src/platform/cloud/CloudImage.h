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
    void setUrl(const QString &url, const QString &service = QStringLiteral("The photo service"));
    QString url() const { return m_url; }
    // The picture fetched last; empty before the first, after an empty address and after a failure.
    const QImage &bitmap() const { return m_bitmap; }

private:
    QString m_url;
    QImage m_bitmap;
};
