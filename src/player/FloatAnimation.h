#pragma once
// A float animation on a named property of its target ("RotationAngle.Y", "Value", ...): a start
// and a stop value, a duration in seconds, an easing made of an animation type (In, Out, InOut)
// and a named interpolation, inverse (runs from stop back to start), loop, and an enabled switch
// that starts and stops it.
#include <QString>
#include <QVariantAnimation>

#include <functional>

class TFloatAnimation : public QVariantAnimation {
    Q_OBJECT
public:
    enum class AnimationType { In, Out, InOut };
    // Writes one value into the target's property; false when the target has no such property
    // (the animation then runs without moving anything).
    using Writer = std::function<bool(const QString &property, double value)>;

    TFloatAnimation(const QString &name, Writer writer, QObject *parent = nullptr);
    ~TFloatAnimation() override;

    QString PropertyName() const { return m_propertyName; }
    void setPropertyName(const QString &name) { m_propertyName = name; }

    double StartValue() const { return m_start; }
    double StopValue() const { return m_stop; }
    void setStartValue(double v);
    void setStopValue(double v);

    double Duration() const { return duration() / 1000.0; }  // seconds
    void setDuration(double seconds);

    AnimationType animationType() const { return m_type; }
    void setAnimationType(AnimationType type);
    // The eleven interpolation names: "Linear", "Cubic", "Back", "Bounce", "Circular",
    // "Elastic", "Exponential", "Quadratic", "Quartic", "Quintic", "Sinusoidal".
    static const QStringList &interpolationNames();
    QString Interpolation() const { return m_interpolation; }
    // False for a name that is not one of the eleven; the interpolation then stays as it was.
    bool setInterpolation(const QString &name);

    bool Inverse() const { return m_inverse; }
    void setInverse(bool on);
    bool Loop() const { return m_loop; }
    void setLoop(bool on);

    // Enabling starts the animation from its beginning; disabling stops it.
    bool Enabled() const { return m_enabled; }
    void setEnabled(bool on);

    // Starts from the beginning, also when running already.
    void Start();
    // Stops a running animation, leaving the property at the value the run ends with.
    void Stop();
    bool Running() const { return state() == QAbstractAnimation::Running; }

    // The easing the type and interpolation give.
    static QEasingCurve easingFor(AnimationType type, const QString &interpolation);

protected:
    void updateCurrentTime(int currentTime) override;
    void updateCurrentValue(const QVariant &value) override;

private:
    void applyEasing();

    Writer m_writer;
    QString m_propertyName;
    double m_start = 0.0;
    double m_stop = 100.0;
    AnimationType m_type = AnimationType::In;
    QString m_interpolation = QStringLiteral("Linear");
    bool m_inverse = false;
    bool m_loop = false;
    bool m_enabled = false;
};
