#pragma once
// The modal sign-in window: the service's sign-in page opens in the system browser (services refuse
// embedded browsers), this window waits for the browser to come back to the loopback listener and
// closes itself when the tokens are there. "Close" abandons the sign-in.
#include <QDialog>
#include <QUrl>
#include <memory>

class QLabel;
class QPushButton;
class TLoopbackListener;
namespace CloudHttp {
class Exchange;
}

class TAuthorizeDialog : public QDialog {
    Q_OBJECT
public:
    explicit TAuthorizeDialog(const QString &service, QWidget *parent = nullptr);
    // Opens url in the system browser and remembers it for "Open again".
    void openBrowser(const QUrl &url);
    // Tells how the sign-in stands (an answer refused, a token request failed).
    void setStatus(const QString &text);
    // Tells the browser (the page the listener answers with) and this window the same text.
    void tell(TLoopbackListener &listener, const QString &text);
    // The code exchange failed for problem: both are told, and the exchange goes away once its
    // signal has returned, so that the next answer of the browser can start another.
    void notFinished(TLoopbackListener &listener, std::unique_ptr<CloudHttp::Exchange> &exchange,
                     const QString &problem);

private:
    QPushButton *m_closeBtn = nullptr;
    QPushButton *m_openAgainBtn = nullptr;
    QLabel *m_text = nullptr;
    QLabel *m_status = nullptr;
    QUrl m_url;
};
