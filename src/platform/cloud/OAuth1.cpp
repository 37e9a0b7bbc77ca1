#include "platform/cloud/OAuth1.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <algorithm>

QByteArray OAuth1::encode(const QString &s) { return QUrl::toPercentEncoding(s, "-._~"); }

QByteArray OAuth1::baseString(const QByteArray &method, const QUrl &url, const Params &params) {
    QList<QPair<QByteArray, QByteArray>> all;
    for (const auto &p : params)
        all.append({encode(p.first), encode(p.second)});
    const QUrlQuery query(url);
    for (const auto &p : query.queryItems(QUrl::FullyDecoded))
        all.append({encode(p.first), encode(p.second)});
    std::sort(all.begin(), all.end());
    QByteArray joined;
    for (const auto &p : all) {
        if (!joined.isEmpty())
            joined += '&';
        joined += p.first + '=' + p.second;
    }
    QUrl base = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    base.setScheme(base.scheme().toLower());
    base.setHost(base.host().toLower());
    const int defaultPort = base.scheme() == QLatin1String("https") ? 443 : 80;
    if (base.port() == defaultPort)
        base.setPort(-1);
    return method.toUpper() + '&' + encode(base.toString(QUrl::FullyEncoded)) + '&' +
           encode(QString::fromLatin1(joined));
}

QByteArray OAuth1::signature(const QByteArray &baseString, const QString &consumerSecret, const QString &tokenSecret) {
    const QByteArray key = encode(consumerSecret) + '&' + encode(tokenSecret);
    return QMessageAuthenticationCode::hash(baseString, key, QCryptographicHash::Sha1).toBase64();
}

void OAuth1::sign(const QByteArray &method, const QUrl &url, Params &params, const QString &consumerKey,
                  const QString &consumerSecret, const QString &token, const QString &tokenSecret) {
    params.append({QStringLiteral("oauth_consumer_key"), consumerKey});
    params.append({QStringLiteral("oauth_nonce"), QString::number(QRandomGenerator::system()->generate64(), 36)});
    params.append({QStringLiteral("oauth_timestamp"), QString::number(QDateTime::currentSecsSinceEpoch())});
    params.append({QStringLiteral("oauth_signature_method"), QStringLiteral("HMAC-SHA1")});
    params.append({QStringLiteral("oauth_version"), QStringLiteral("1.0")});
    if (!token.isEmpty())
        params.append({QStringLiteral("oauth_token"), token});
    const QByteArray sig = signature(baseString(method, url, params), consumerSecret, tokenSecret);
    params.append({QStringLiteral("oauth_signature"), QString::fromLatin1(sig)});
}

QByteArray OAuth1::formEncode(const Params &params) {
    QByteArray out;
    for (const auto &p : params) {
        if (!out.isEmpty())
            out += '&';
        out += encode(p.first) + '=' + encode(p.second);
    }
    return out;
}
