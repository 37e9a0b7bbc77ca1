#include "platform/cloud/CloudImage.h"

#include "platform/cloud/CloudError.h"
#include "platform/cloud/CloudHttp.h"
#include "platform/images/Picture.h"
#include "platform/ui/OffThread.h"

#include <QTemporaryFile>

void TCloudImage::setUrl(const QString &url, const QString &service) {
    m_url = url;
    m_bitmap = QImage();
    if (url.isEmpty())
        return;
    const QUrl address(url);
    if (!address.isValid() || (address.scheme() != QLatin1String("https") && address.scheme() != QLatin1String("http")))
        throw ECloudError(QStringLiteral("%1 gave a picture address that cannot be used.").arg(service));
    QNetworkRequest r = CloudHttp::request(address);
    r.setRawHeader("Accept", "image/*");
    const HttpAnswer a = CloudHttp::send(service, r, "GET");
    if (!a.ok())
        CloudHttp::fail(service, a);
    // Decoded from a private file by the same loader as every other photo.
    QTemporaryFile file;
    if (!file.open() || file.write(a.body) != a.body.size() || !file.flush())
        throw ECloudError(QStringLiteral("The picture from %1 cannot be stored for decoding.").arg(service));
    // Decoded off the GUI thread: a picture's cost grows with its size.
    QString error;
    const QString path = file.fileName();
    const QImage image = OffThread::run([&path, &error] { return Picture::load(path, &error); },
                                        OffThread::Wait{OffThread::Input::Held, nullptr, {}});
    if (image.isNull())
        throw ECloudError(
            QStringLiteral("The picture from %1 cannot be shown: it is not a picture we can read.").arg(service));
    m_bitmap = image;
}
