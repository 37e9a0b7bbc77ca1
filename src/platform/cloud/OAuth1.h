#pragma once
// OAuth 1.0a request signing with HMAC-SHA1 (RFC 5849), as flickr requires for every request.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace OAuth1 {
using Params = QList<QPair<QString, QString>>;

// RFC 3986 percent-encoding of everything but the unreserved characters.
QByteArray encode(const QString &s);
// The signature base string: method & encoded base address & encoded sorted parameters (the
// address's own query items included).
QByteArray baseString(const QByteArray &method, const QUrl &url, const Params &params);
// base64 of HMAC-SHA1 over the base string, keyed with consumerSecret & tokenSecret.
QByteArray signature(const QByteArray &baseString, const QString &consumerSecret, const QString &tokenSecret);

// Adds oauth_consumer_key, oauth_nonce, oauth_timestamp, oauth_signature_method, oauth_version,
// oauth_token (when given) and oauth_signature to params, signed over params and the address's
// query.
void sign(const QByteArray &method, const QUrl &url, Params &params, const QString &consumerKey,
          const QString &consumerSecret, const QString &token, const QString &tokenSecret);
// Params as an application/x-www-form-urlencoded body or query (RFC 3986 encoded).
QByteArray formEncode(const Params &params);
}  // namespace OAuth1
