#pragma once
// An image filter of the filter manager: named inputs (pictures and numbers) and an output
// picture computed on demand. Filters run on the CPU on QImage; equal inputs give equal pixels.
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// One numeric input of a filter kind.
struct FilterParameter {
    QString name;
    double defaultValue = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
};

// The description of a filter kind as the manager gives it.
struct FilterInfo {
    QString name;
    QString category;
    QString description;
    QList<FilterParameter> parameters;  // numeric inputs in their defined order
    QStringList images;                 // picture inputs: "Input", and "Target" for transitions
    bool isValid() const { return !name.isEmpty(); }
};

// Not safe to use one instance from two threads at once; separate instances are independent.
class ImageFilter {
public:
    virtual ~ImageFilter();
    ImageFilter(const ImageFilter &) = delete;
    ImageFilter &operator=(const ImageFilter &) = delete;

    const FilterInfo &info() const { return m_info; }
    QString name() const { return m_info.name; }
    QString category() const { return m_info.category; }

    // Picture inputs first, then the numeric ones in their defined order.
    QStringList inputs() const;
    bool hasInput(const QString &input) const;

    // Input names compare without regard to case. Numbers are clamped to the input's range;
    // pictures take a QImage (or anything QVariant converts to one). Returns false for an
    // unknown input or a value of the wrong kind, leaving the filter unchanged.
    bool setValue(const QString &input, const QVariant &value);
    QVariant value(const QString &input) const;

    // Format ARGB32_Premultiplied (transitions, pictures with alpha) or RGB32; null when
    // "Input" is null. Kept until an input changes.
    QImage output() const;

protected:
    explicit ImageFilter(FilterInfo info);

    double parameter(int index) const { return m_values.at(index); }
    const QImage &picture(int index) const { return m_images.at(index); }

    virtual QImage render() const = 0;

private:
    int parameterIndex(const QString &input) const;
    int pictureIndex(const QString &input) const;

    FilterInfo m_info;
    QList<double> m_values;
    QList<QImage> m_images;
    mutable QImage m_output;
    mutable bool m_dirty = true;
};
