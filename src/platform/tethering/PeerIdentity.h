#pragma once
// The certificate and key this manager shows on every paired connection: made once, at the
// first start, and kept owner-only in the working folder. It only binds the pairing proof to
// the TLS channel; trust comes from the password proof, not from the certificate.
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

struct PeerIdentity {
    QSslCertificate certificate;
    QSslKey key;
    bool isNull() const { return certificate.isNull() || key.isNull(); }

    // Loads the identity from path; makes a new one (and writes it, owner read/write only)
    // when the file is missing or unusable. Raises EAppError when no identity can be had.
    static PeerIdentity loadOrCreate(const QString &path);
    // A fresh self-signed P-256 certificate and key, in memory.
    static PeerIdentity generate();
};
