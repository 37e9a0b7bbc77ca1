#include "player/FloatAnimation.h"

#include <QEasingCurve>

#include <cmath>

TFloatAnimation::TFloatAnimation(const QString &name, Writer writer, QObject *parent)
    : QVariantAnimation(parent), m_writer(std::move(writer)) {
    setObjectName(name);
    setStartValue(m_start);
    setStopValue(m_stop);
    QVariantAnimation::setDuration(200);
    applyEasing();
}

TFloatAnimation::~TFloatAnimation() {
    // The target may be gone already: nothing is written while the animation dies.
    m_writer = nullptr;
    stop();
}

void TFloatAnimation::setStartValue(double v) {
    m_start = v;
    QVariantAnimation::setStartValue(v);
}

void TFloatAnimation::setStopValue(double v) {
    m_stop = v;
    QVariantAnimation::setEndValue(v);
}

void TFloatAnimation::setDuration(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    QVariantAnimation::setDuration(int(std::lround(seconds * 1000.0)));
}

void TFloatAnimation::setAnimationType(AnimationType type) {
    m_type = type;
    applyEasing();
}

const QStringList &TFloatAnimation::interpolationNames() {
    static const QStringList names = {
        QStringLiteral("Linear"),      QStringLiteral("Cubic"),     QStringLiteral("Back"),
        QStringLiteral("Bounce"),      QStringLiteral("Circular"),  QStringLiteral("Elastic"),
        QStringLiteral("Exponential"), QStringLiteral("Quadratic"), QStringLiteral("Quartic"),
        QStringLiteral("Quintic"),     QStringLiteral("Sinusoidal")};
    return names;
}

bool TFloatAnimation::setInterpolation(const QString &name) {
    if (!interpolationNames().contains(name))
        return false;
    m_interpolation = name;
    applyEasing();
    return true;
}

QEasingCurve TFloatAnimation::easingFor(AnimationType type, const QString &interpolation) {
    struct Curves {
        const char *name;
        QEasingCurve::Type in, out, inOut;
    };
    static const Curves table[] = {
        {"Linear", QEasingCurve::Linear, QEasingCurve::Linear, QEasingCurve::Linear},
        {"Cubic", QEasingCurve::InCubic, QEasingCurve::OutCubic, QEasingCurve::InOutCubic},
        {"Back", QEasingCurve::InBack, QEasingCurve::OutBack, QEasingCurve::InOutBack},
        {"Bounce", QEasingCurve::InBounce, QEasingCurve::OutBounce, QEasingCurve::InOutBounce},
        {"Circular", QEasingCurve::InCirc, QEasingCurve::OutCirc, QEasingCurve::InOutCirc},
        {"Elastic", QEasingCurve::InElastic, QEasingCurve::OutElastic, QEasingCurve::InOutElastic},
        {"Exponential", QEasingCurve::InExpo, QEasingCurve::OutExpo, QEasingCurve::InOutExpo},
        {"Quadratic", QEasingCurve::InQuad, QEasingCurve::OutQuad, QEasingCurve::InOutQuad},
        {"Quartic", QEasingCurve::InQuart, QEasingCurve::OutQuart, QEasingCurve::InOutQuart},
        {"Quintic", QEasingCurve::InQuint, QEasingCurve::OutQuint, QEasingCurve::InOutQuint},
        {"Sinusoidal", QEasingCurve::InSine, QEasingCurve::OutSine, QEasingCurve::InOutSine},
    };
    for (const Curves &c : table) {
        if (interpolation == QLatin1String(c.name)) {
            switch (type) {
            case AnimationType::In: return QEasingCurve(c.in);
            case AnimationType::Out: return QEasingCurve(c.out);
            case AnimationType::InOut: return QEasingCurve(c.inOut);
            }
        }
    }
    return QEasingCurve(QEasingCurve::Linear);
}

void TFloatAnimation::applyEasing() { setEasingCurve(easingFor(m_type, m_interpolation)); }

void TFloatAnimation::setInverse(bool on) {
    // Run forward in time with the progress turned round: a backward-running animation that
    // loops would stop after its first pass.
    m_inverse = on;
}

void TFloatAnimation::setLoop(bool on) {
    m_loop = on;
    setLoopCount(on ? -1 : 1);
}

void TFloatAnimation::setEnabled(bool on) {
    if (on == m_enabled)
        return;
    m_enabled = on;
    if (on)
        Start();
    else
        Stop();
}

void TFloatAnimation::Start() {
    if (state() != QAbstractAnimation::Stopped)
        stop();
    if (duration() == 0) {
        // A run of no length still passes its start on the way to its end.
        if (m_writer && !m_propertyName.isEmpty()) {
            m_writer(m_propertyName, m_inverse ? m_stop : m_start);
            m_writer(m_propertyName, m_inverse ? m_start : m_stop);
        }
        return;
    }
    start();
}

void TFloatAnimation::Stop() {
    if (state() == QAbstractAnimation::Stopped)
        return;
    stop();
    // A stopped run leaves its property where a finished run would: at the stop value, or at
    // the start value when it runs inverse.
    if (m_writer && !m_propertyName.isEmpty())
        m_writer(m_propertyName, m_inverse ? m_start : m_stop);
}

void TFloatAnimation::updateCurrentTime(int) {
    // Also called when the duration or easing changes while the animation stands still; only a
    // running animation moves its property.
    if (state() != QAbstractAnimation::Running || !m_writer || m_propertyName.isEmpty())
        return;
    const int length = duration();
    double progress = length > 0 ? double(currentLoopTime()) / length : 1.0;
    if (m_inverse)
        progress = 1.0 - progress;
    m_writer(m_propertyName, m_start + (m_stop - m_start) * easingCurve().valueForProgress(progress));
}

void TFloatAnimation::updateCurrentValue(const QVariant &) {}
