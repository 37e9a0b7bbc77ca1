#pragma once
// Qt image plugin for WMP (JPEG XR) over jxrlib: reads and writes through QImageReader and
// QImageWriter under the format names "wmp", "jxr", "hdp" and "wdp". Built as a static plugin;
// Picture.cpp imports it with Q_IMPORT_PLUGIN(JxrImagePlugin).
#include <QImageIOHandler>
#include <QImageIOPlugin>

class JxrImageHandler : public QImageIOHandler {
public:
    bool canRead() const override;
    bool read(QImage *image) override;
    bool write(const QImage &image) override;
    bool supportsOption(ImageOption option) const override;
    QVariant option(ImageOption option) const override;
    void setOption(ImageOption option, const QVariant &value) override;

    static bool canRead(QIODevice *device);

private:
    int m_quality = 90;
};

class JxrImagePlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "jxr.json")

public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override;
    QImageIOHandler *create(QIODevice *device, const QByteArray &format = QByteArray()) const override;
};
