/*
 * Holds a filter's inputs in lists indexed like its FilterInfo: numbers start at their defaults
 * and pictures start null. setValue checks and stores an input, and it marks the filter dirty only
 * when the stored value really changes. output() then calls the subclass's render() once and keeps
 * that picture until the next change.
 */
#include "platform/filters/ImageFilter.h"

#include <algorithm>
#include <cmath>

// Seeding from the defaults means a fresh filter renders with its defaults; the picture list holds
// null images until they are set.
ImageFilter::ImageFilter(FilterInfo info) : m_info(std::move(info)) {
    m_values.reserve(m_info.parameters.size());
    for (const FilterParameter &p : std::as_const(m_info.parameters))
        m_values.append(p.defaultValue);
    m_images.resize(m_info.images.size());
}

ImageFilter::~ImageFilter() = default;

QStringList ImageFilter::inputs() const {
    QStringList names = m_info.images;
    for (const FilterParameter &p : m_info.parameters)
        names.append(p.name);
    return names;
}

bool ImageFilter::hasInput(const QString &input) const {
    // Numeric inputs are searched first, so if a number and a picture share a name, setValue and
    // value use the number.
    return parameterIndex(input) >= 0 || pictureIndex(input) >= 0;
}

int ImageFilter::parameterIndex(const QString &input) const {
    for (int i = 0; i < m_info.parameters.size(); ++i)
        if (m_info.parameters.at(i).name.compare(input, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int ImageFilter::pictureIndex(const QString &input) const {
    for (int i = 0; i < m_info.images.size(); ++i)
        if (m_info.images.at(i).compare(input, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool ImageFilter::setValue(const QString &input, const QVariant &value) {
    if (const int i = parameterIndex(input); i >= 0) {
        bool ok = false;
        const double v = value.toDouble(&ok);
        // Non-numbers, NaN and infinities are refused before clamping, so std::clamp never sees
        // NaN.
        if (!ok || !std::isfinite(v))
            return false;
        const FilterParameter &p = m_info.parameters.at(i);
        const double clamped = std::clamp(v, p.minimum, p.maximum);
        // On a 0..2 range, setting 3 and then 2.5 both clamp to 2, so the second call leaves the
        // cached output in place.
        if (clamped != m_values.at(i)) {
            m_values[i] = clamped;
            m_dirty = true;
        }
        return true;
    }
    if (const int i = pictureIndex(input); i >= 0) {
        QImage img;
        // An invalid or null QVariant clears the picture rather than being refused.
        if (value.isValid() && !value.isNull()) {
            if (!value.canConvert<QImage>())
                return false;
            img = value.value<QImage>();
        }
        // Setting an image that shares the stored one's cache key, such as a copy of it, leaves
        // the filter clean.
        if (img.cacheKey() != m_images.at(i).cacheKey() || img.isNull() != m_images.at(i).isNull()) {
            m_images[i] = img;
            m_dirty = true;
        }
        return true;
    }
    return false;
}

QVariant ImageFilter::value(const QString &input) const {
    if (const int i = parameterIndex(input); i >= 0)
        return m_values.at(i);
    if (const int i = pictureIndex(input); i >= 0)
        return m_images.at(i);
    return {};
}

QImage ImageFilter::output() const {
    // The dirty flag starts true, so the first call always renders; both members are mutable so
    // this const method can cache.
    if (m_dirty) {
        m_output = render();
        m_dirty = false;
    }
    return m_output;
}
