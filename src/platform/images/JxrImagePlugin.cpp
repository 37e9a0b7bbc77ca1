#include "platform/images/JxrImagePlugin.h"

#include "platform/images/JxrCodec.h"
#include "platform/images/PictureLimits.h"
#include "platform/images/WmpHelper.h"

#include <QFile>

#include <QIODevice>
#include <QVariant>

namespace {

bool isJxrKey(const QByteArray &format) {
    const QByteArray f = format.toLower();
    return f == "wmp" || f == "jxr" || f == "hdp" || f == "wdp";
}

const unsigned char *bytes(const QByteArray &data) { return reinterpret_cast<const unsigned char *>(data.constData()); }

}  // namespace

bool JxrImageHandler::canRead(QIODevice *device) {
    if (!device)
        return false;
    const QByteArray head = device->peek(4);
    return Picture::detail::looksLikeJxr(bytes(head), size_t(head.size()));
}

bool JxrImageHandler::canRead() const {
    if (!canRead(device()))
        return false;
    setFormat("wmp");
    return true;
}

bool JxrImageHandler::read(QImage *image) {
    // Decoded by the helper process: from the file itself when the device is one, else from
    // the bytes (a device that is not a file holds them in memory already).
    QImage decoded;
    auto *file = qobject_cast<QFile *>(device());
    if (file && file->handle() >= 0 && !file->isSequential() && file->pos() == 0) {
        decoded = Picture::detail::decodeWmpInHelper(file->handle(), QByteArray(), QSize(), nullptr);
    } else {
        const QByteArray data = device()->readAll();
        const QSize declared = Picture::detail::jxrContainerSize(bytes(data), size_t(data.size()));
        if (declared.isValid() && qint64(declared.width()) * declared.height() > Picture::MaxPixels)
            return false;
        decoded = Picture::detail::decodeWmpInHelper(-1, data, QSize(), nullptr);
    }
    if (decoded.isNull())
        return false;
    *image = decoded;
    return true;
}

bool JxrImageHandler::write(const QImage &image) {
    const QByteArray data = Picture::detail::encodeJxr(image, m_quality, nullptr);
    return !data.isEmpty() && device()->write(data) == data.size();
}

bool JxrImageHandler::supportsOption(ImageOption option) const { return option == Size || option == Quality; }

QVariant JxrImageHandler::option(ImageOption option) const {
    if (option == Quality)
        return m_quality;
    if (option == Size && device() && !device()->isSequential()) {
        // The size sits in the container's directory, nearly always at its start.
        const QByteArray data = device()->peek(128 * 1024);
        const QSize size = Picture::detail::jxrContainerSize(bytes(data), size_t(data.size()));
        if (size.isValid())
            return size;
    }
    return QVariant();
}

void JxrImageHandler::setOption(ImageOption option, const QVariant &value) {
    if (option == Quality) {
        const int q = value.toInt();
        m_quality = q < 0 ? 90 : qMin(q, 100);
    }
}

QImageIOPlugin::Capabilities JxrImagePlugin::capabilities(QIODevice *device, const QByteArray &format) const {
    if (isJxrKey(format))
        return Capabilities(CanRead | CanWrite);
    if (!format.isEmpty())
        return {};
    Capabilities caps;
    if (device && device->isReadable() && JxrImageHandler::canRead(device))
        caps |= CanRead;
    if (device && device->isWritable())
        caps |= CanWrite;
    return caps;
}

QImageIOHandler *JxrImagePlugin::create(QIODevice *device, const QByteArray &format) const {
    auto *handler = new JxrImageHandler;
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray("wmp") : format);
    return handler;
}
