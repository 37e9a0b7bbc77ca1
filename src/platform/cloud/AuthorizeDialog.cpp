#include "platform/cloud/AuthorizeDialog.h"

#include "platform/cloud/CloudHttp.h"
#include "platform/cloud/LoopbackListener.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TAuthorizeDialog::TAuthorizeDialog(const QString &service, QWidget *parent)
    : QDialog(parent ? parent : QApplication::activeWindow()) {
    setObjectName(QStringLiteral("AuthorizeDialog"));
    setWindowTitle(QStringLiteral("Authorize"));
    setModal(true);
    resize(900, 600);
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setText(QStringLiteral("Sign in to %1 in your web browser and allow Vantrel to use your photos.\n\n"
                                   "This window closes by itself when the browser is done.")
                        .arg(service));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("StatusText"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignCenter);
    m_openAgainBtn = new QPushButton(QStringLiteral("Open the sign-in page again"), this);
    m_openAgainBtn->setObjectName(QStringLiteral("OpenAgainBtn"));
    m_closeBtn = new QPushButton(QStringLiteral("Close"), this);
    m_closeBtn->setObjectName(QStringLiteral("CloseBtn"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_openAgainBtn);
    buttons->addWidget(m_closeBtn);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_status);
    layout->addLayout(buttons);
    connect(m_closeBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_openAgainBtn, &QPushButton::clicked, this, [this] {
        if (m_url.isValid())
            QDesktopServices::openUrl(m_url);
    });
}

void TAuthorizeDialog::openBrowser(const QUrl &url) {
    m_url = url;
    QDesktopServices::openUrl(url);
}

void TAuthorizeDialog::setStatus(const QString &text) { m_status->setText(text); }

void TAuthorizeDialog::tell(TLoopbackListener &listener, const QString &text) {
    listener.answer(text);
    setStatus(text);
}

void TAuthorizeDialog::notFinished(TLoopbackListener &listener, std::unique_ptr<CloudHttp::Exchange> &exchange,
                                   const QString &problem) {
    tell(listener, QStringLiteral("Vantrel could not finish the sign-in: %1").arg(problem));
    if (exchange)
        exchange.release()->deleteLater();
}
