#include "platform/tethering/PeerIdentity.h"

#include "platform/Errors.h"

#include <QFile>
#include <QSaveFile>
#include <QUuid>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace {

template <typename T, void (*F)(T *)>
struct Deleter {
    void operator()(T *p) const { F(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

QByteArray bioBytes(BIO *bio) {
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(n));
}

PeerIdentity fromPem(const QByteArray &pem) {
    PeerIdentity id;
    const QList<QSslCertificate> certs = QSslCertificate::fromData(pem, QSsl::Pem);
    if (!certs.isEmpty())
        id.certificate = certs.first();
    id.key = QSslKey(pem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    return id;
}

}  // namespace

PeerIdentity PeerIdentity::generate() {
    PKey key(EVP_EC_gen("P-256"));
    Cert cert(X509_new());
    if (!key || !cert)
        throw EAppError(QStringLiteral("Cannot make the peer certificate's key"));
    X509_set_version(cert.get(), 2);
    std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> serial(BN_new());
    BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()));
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 20L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME *name = X509_get_subject_name(cert.get());
    const QByteArray cn = "Vantrel peer " + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(cn.constData()), -1,
                               -1, 0);
    X509_set_issuer_name(cert.get(), name);
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
        throw EAppError(QStringLiteral("Cannot sign the peer certificate"));

    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert.get()) != 1 ||
        PEM_write_bio_PrivateKey_traditional(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw EAppError(QStringLiteral("Cannot encode the peer certificate"));
    PeerIdentity id = fromPem(bioBytes(bio.get()));
    if (id.isNull())
        throw EAppError(QStringLiteral("Cannot read back the peer certificate"));
    return id;
}

PeerIdentity PeerIdentity::loadOrCreate(const QString &path) {
    QFile in(path);
    if (in.open(QIODevice::ReadOnly)) {
        PeerIdentity id = fromPem(in.read(64 * 1024));
        if (!id.isNull() && id.certificate.expiryDate() > QDateTime::currentDateTimeUtc())
            return id;
    }
    PeerIdentity id = generate();
    QSaveFile out(path);
    // Owner-only from the first byte: the file holds the private key.
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw EAppError(QStringLiteral("Cannot write %1").arg(path));
    out.write(id.certificate.toPem());
    out.write(id.key.toPem());
    if (!out.commit())
        throw EAppError(QStringLiteral("Cannot write %1").arg(path));
    return id;
}
